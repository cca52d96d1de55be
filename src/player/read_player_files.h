// The player's own files beside its database, taken in after the database
// was read: what the listener did on the player since the last sync.
#pragma once

#include "common/arena.h"
#include "database/open_database.h"
#include "itunesdb.h"

namespace itdb {

// Merges "Play Counts" into db's tracks, appends the On-The-Go playlists,
// then merges a shuffle's iTunesStats, from the directory of databasePath;
// what was taken in. Called
// after the walk, before the read ends: what it makes is carved from the
// read's arena and freed with the database's own records.
PlayerAdditions ReadPlayerFiles(const char *databasePath, ItdbDatabase &db, Arena &arena);

}  // namespace itdb

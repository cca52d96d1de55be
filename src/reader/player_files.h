// The player's own files beside its database, taken in after the database
// was read: what the listener did on the player since the last sync.
#pragma once

#include "itunesdb.h"

namespace itdb {

// What was taken in, for the host that asks.
struct PlayerFilesReport {
    unsigned long playCounts = 0;  // Play Counts entries merged
    ItdbPlaylist *firstOnTheGo = nullptr;
};

// Merges "Play Counts" into db's tracks, then appends the On-The-Go
// playlists, from the directory of databasePath. Called inside the read
// whose records db holds, so that what it makes is freed with them.
void ReadPlayerFiles(const char *databasePath, ItdbDatabase *db, PlayerFilesReport &report);

}  // namespace itdb

// The library XML: every track and playlist as the property list that
// music libraries take plays, skips, ratings and playlists from when a
// listener moves to them (keys and types as those libraries name them).
//
// Tracks, keyed by id, hold only the keys the record has a value for; a
// track's Location is the file URL of its path as every export composes it
// (the host's path table first). Playlists begin with the master, as
// "Library"; then every other named playlist in list order, twins in later
// lists once. Dates are UTC, from the player's wall clock taken as the
// machine's local time.
#pragma once

#include "database/open_database.h"
#include "itunesdb.h"
#include "output/output_file.h"
#include "output/track_paths.h"

namespace itdb {

// Writes db's library XML to file; extras (ExtrasOf(&db)) tells where its
// playlist lists begin (null: one list) and what its read carved. Returns the tracks written. Throws
// std::bad_alloc.
unsigned long WriteLibraryXml(const ItdbDatabase &db, const DatabaseExtras &extras, const TrackPaths &paths,
                              OutputFile &file);

}  // namespace itdb

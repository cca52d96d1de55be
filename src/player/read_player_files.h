// The player's own files beside its database, taken in after the database
// was read: what the listener did on the player since the last sync.
#pragma once

#include "itunesdb.h"

namespace itdb {

class Reader;

// What was taken in, for the host that asks.
struct PlayerFilesReport {
    unsigned long playCounts = 0;  // Play Counts entries merged
    ItdbPlaylist *firstOnTheGo = nullptr;
    // What the machine failed, carved from the read's arena.
    const ItdbPlayerFileFailure *firstFailure = nullptr;
};

// Merges "Play Counts" into the reader's database's tracks, then appends
// the On-The-Go playlists, from the directory of databasePath. Called
// after the walk, before the reader ends: what it makes is carved from the
// read's arena and freed with the database's own records.
void ReadPlayerFiles(const char *databasePath, Reader &reader, PlayerFilesReport &report);

}  // namespace itdb

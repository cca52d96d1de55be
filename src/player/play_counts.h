// "Play Counts": the plays, skips, ratings and bookmarks since the last
// sync, one entry per track in track-list order, merged into the tracks as
// the next sync would.
#pragma once

#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Merges the entry (entryLength bytes, at least 12) into the track's
// header; whether any of its values changed.
bool MergePlayCountEntry(ItdbTrackHeader &track, const std::uint8_t *entry, std::uint32_t entryLength);

// Merges the file beside databasePath into db's tracks when it holds one
// entry per track; the entries merged (0 when none were).
unsigned long MergePlayCounts(const char *databasePath, ItdbDatabase *db);

}  // namespace itdb

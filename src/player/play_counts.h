// "Play Counts": the plays, skips, ratings and bookmarks since the last
// sync, one entry per track in track-list order, merged into the tracks as
// the next sync would.
#pragma once

#include <climits>
#include <cstdint>

#include "database/open_database.h"
#include "itunesdb.h"

namespace itdb {

class PlayerFiles;

// Merges an entry of entryLength bytes (at least 12), of which entry holds
// at least the first 0x1C (all of it when shorter), into the track's
// header; whether any of its values changed. The counts saturate at
// 2^32 - 1 rather than wrap.
bool MergePlayCountEntry(ItdbTrackHeader &track, const std::uint8_t *entry, std::uint32_t entryLength);

// What the entry adds to its track's plays and skips.
ItdbSinceSync SinceSyncOfEntry(const std::uint8_t *entry, std::uint32_t entryLength);

// Merges the file beside the database into db's tracks when it holds one
// entry per track and every entry could be read; the entries merged (0
// when none were). sinceSync then holds what each entry added, in
// track-list order, and playedAt each entry's own last-played time, or
// both nothing when the memory for them could not be had (logged); they
// are empty when none were. mergedPath then holds the file's path, else "".
unsigned long MergePlayCounts(PlayerFiles &files, ItdbDatabase *db, SinceSyncCounts &sinceSync,
                              EntryPlayTimes &playedAt, char (&mergedPath)[PATH_MAX]);

}  // namespace itdb

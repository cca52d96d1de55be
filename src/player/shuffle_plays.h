// A shuffle's plays (iTunesStats) merged into the database's tracks as the
// Play Counts are: entry i is the iTunesSD's track i, which names its
// database track by path (in any case) or, on the 3rd/4th generation, by
// the 64-bit id first.
#pragma once

#include "database/open_database.h"
#include "itunesdb.h"

namespace itdb {

class PlayerFiles;

// Merges the iTunesStats beside the database into db's tracks when it holds
// one entry per iTunesSD track and every entry could be read: counts added
// (saturating), the last play's and skip's times taken where later, a
// bookmark set. What each entry added goes into sinceSync and its last
// play's time into playedAt, beside what Play Counts put there (both made
// one per track when they were empty; the 1st/2nd generation keeps no
// times, so its plays have none). The entries merged: those whose track
// was found.
unsigned long MergeShuffleStats(PlayerFiles &files, ItdbDatabase *db, SinceSyncCounts &sinceSync,
                                EntryPlayTimes &playedAt);

}  // namespace itdb

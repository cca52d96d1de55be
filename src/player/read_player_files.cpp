/*
 * Runs the three merges in a fixed order over one shared PlayerFiles, and skips those that remain
 * once a failure could not be noted.
 */
#include "player/read_player_files.h"

#include "player/on_the_go.h"
#include "player/play_counts.h"
#include "player/player_files.h"
#include "player/shuffle_plays.h"

namespace itdb {

PlayerAdditions ReadPlayerFiles(const char *databasePath, ItdbDatabase &db, Arena &arena) {
    PlayerAdditions added;
    if (!databasePath) return added;
    PlayerFiles files(databasePath, arena);
    added.playCounts = MergePlayCounts(files, &db, added.sinceSync, added.playedAt, added.playCountsPath);
    if (!files.Exhausted()) added.firstOnTheGo = ReadOnTheGoPlaylists(files, &db);
    // Takes the same sinceSync and playedAt as the first merge, so its counts add to that one's.
    if (!files.Exhausted()) added.shuffleStats = MergeShuffleStats(files, &db, added.sinceSync, added.playedAt);
    added.firstFailure = files.FirstFailure();
    return added;
}

}  // namespace itdb

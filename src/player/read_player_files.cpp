#include "player/read_player_files.h"

#include "player/on_the_go.h"
#include "player/play_counts.h"

namespace itdb {

PlayerAdditions ReadPlayerFiles(const char *databasePath, ItdbDatabase &db, Arena &arena) {
    PlayerAdditions added;
    if (!databasePath) return added;
    added.playCounts = MergePlayCounts(databasePath, &db, added.sinceSync);
    added.firstOnTheGo = ReadOnTheGoPlaylists(databasePath, arena, &db);
    return added;
}

}  // namespace itdb

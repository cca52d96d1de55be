/*
 * Resets the report first, so a null path or handle leaves its defaults, then merges counts before
 * adding playlists.
 */
#include "reader/player_files.h"

#include "reader/on_the_go.h"
#include "reader/play_counts.h"

namespace itdb {

void ReadPlayerFiles(const char *databasePath, ItdbDatabase *db, PlayerFilesReport &report) {
    report = PlayerFilesReport{};
    if (!databasePath || !db) return;
    report.playCounts = MergePlayCounts(databasePath, db);
    report.firstOnTheGo = ReadOnTheGoPlaylists(databasePath, db);
}

}  // namespace itdb

#include "player/read_player_files.h"

#include <cerrno>
#include <span>
#include <utility>

#include "database/open_database.h"
#include "player/on_the_go.h"
#include "player/play_counts.h"
#include "reader/reader.h"

namespace itdb {

void ReadPlayerFiles(const char *databasePath, Reader &reader, PlayerFilesReport &report) {
    report = PlayerFilesReport{};
    ItdbDatabase *db = reader.Database();
    if (!databasePath || !db) return;
    // The lookups end at a file that is not there. errno stays as the
    // walk left it: a host that finds its standard output failed after the
    // open (the trace) reads the cause there.
    const int walkErrno = errno;
    SinceSyncCounts sinceSync;
    report.playCounts = MergePlayCounts(databasePath, db, sinceSync);
    KeepSinceSync(db, std::move(sinceSync));
    const std::span<const ItdbSinceSync> kept = SinceSyncOf(db);
    if (!kept.empty()) report.sinceSync = kept.data();
    report.firstOnTheGo = ReadOnTheGoPlaylists(databasePath, reader.RecordArena(), db);
    errno = walkErrno;
}

}  // namespace itdb

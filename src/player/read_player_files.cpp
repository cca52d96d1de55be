#include "player/read_player_files.h"

#include <cerrno>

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
    report.playCounts = MergePlayCounts(databasePath, db);
    report.firstOnTheGo = ReadOnTheGoPlaylists(databasePath, reader.RecordArena(), db);
    errno = walkErrno;
}

}  // namespace itdb

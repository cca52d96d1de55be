#include "player/read_player_files.h"

#include <cerrno>

#include "player/on_the_go.h"
#include "player/play_counts.h"
#include "player/player_files.h"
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
    PlayerFiles files(databasePath, reader.RecordArena());
    report.playCounts = MergePlayCounts(files, db);
    if (!files.Exhausted()) report.firstOnTheGo = ReadOnTheGoPlaylists(files, db);
    report.firstFailure = files.FirstFailure();
    errno = walkErrno;
}

}  // namespace itdb

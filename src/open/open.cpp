// OpeniTunesDB and OpeniTunesDBEx: the open run from one place. The handle
// becomes the open database; the reader reads the database file; when it
// was read whole, the player's files beside it are taken in; the open
// database takes what both made; the report is built from it.
#include <cerrno>
#include <utility>

#include "common/log.h"
#include "common/sized_options.h"
#include "database/open_database.h"
#include "itunesdb.h"
#include "open/open_report.h"
#include "player/read_player_files.h"
#include "reader/reader.h"

namespace itdb {
namespace {

// The open of path into db: its result and, after -1, the first cause.
int Open(const char *path, ItdbDatabase &db, bool databaseOnly, OpenFailure &failure) {
    if (db.pFirstTrack || db.pFirstPlaylist) {
        // Records built now could not be linked into the handle.
        ITDB_LOG("database handle is already open");
        failure = {ITDB_FAILURE_HANDLE_NOT_EMPTY, 0, 0};
        return -1;
    }
    // Another handle's database holds the track index: nothing is touched.
    int refused = ITDB_FAILURE_NONE;
    OpenDatabase *open = OpenDatabase::Begin(&db, refused);
    if (!open) {
        failure = {refused, refused == ITDB_FAILURE_OUT_OF_MEMORY ? ENOMEM : 0, 0};
        return -1;
    }
    // The reader, with the database's descriptor, lives until the player's
    // files were read: a host's descriptors are counted as they always were.
    Reader reader(db);
    DatabaseRead read = reader.Read(path);
    failure = read.failure;
    // The player's files describe the whole database: not a damaged part,
    // nor one that lost records (their positions count the tracks read).
    // What they make is carved from the read's arena; they never change
    // the open's result.
    if (read.result == 0 && !databaseOnly) read.made.player = ReadPlayerFiles(path, db, read.made.arena);
    open->Adopt(std::move(read.made));
    return read.result;
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int OpeniTunesDB(const char *path, ItdbDatabase *db) {
    if (!db) return -1;
    itdb::OpenFailure failure;
    return itdb::Open(path, *db, false, failure);
}

extern "C" ITDB_API int OpeniTunesDBEx(const char *path, ItdbDatabase *db, const ItdbOpenOptions *options) {
    ItdbOpenOptions taken;
    if (!itdb::TakeSizedOptions(options, taken)) {
        ITDB_LOG("unknown open options");
        // A member past those known does not hide the report.
        if (taken.report && itdb::HostSize(taken.report) != 0)
            itdb::GiveSizedReport(itdb::RefusedOpenReport(ITDB_E_OPTIONS), taken.report);
        return -1;
    }
    if (taken.report && itdb::HostSize(taken.report) == 0) {
        ITDB_LOG("unknown open report");
        return -1;
    }
    if (!db) {
        if (taken.report) itdb::GiveSizedReport(itdb::RefusedOpenReport(ITDB_E_INVALID_ARGUMENT), taken.report);
        return -1;
    }
    itdb::OpenFailure failure;
    const int result = itdb::Open(path, *db, taken.database_only != 0, failure);
    if (taken.report) itdb::GiveSizedReport(itdb::OpenReportOf(db, path, failure), taken.report);
    return result;
}

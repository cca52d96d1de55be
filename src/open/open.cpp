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
#include "player/file_tracks.h"
#include "player/read_player_files.h"
#include "player/shuffle_tracks.h"
#include "reader/reader.h"

namespace itdb {
namespace {

// What an open is asked for besides its path.
struct OpenSettings {
    bool databaseOnly = false;          // none of the player's files beside the database
    int source = ITDB_SOURCE_DATABASE;  // where the tracks come from (enum ItdbSource)
};

// The open of path into db: its result and, after -1, the first cause.
int Open(const char *path, ItdbDatabase &db, const OpenSettings &settings, OpenFailure &failure) {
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
    if (settings.source == ITDB_SOURCE_FILES) {
        ReadResults made;
        // No database: a shuffle's own list, when it has one, gives the
        // tracks and playlists (and its stats their plays).
        PlayerAdditions &player = made.player;
        const ShuffleTracks shuffle = AddShuffleTracks(path, db, made.arena, player.sinceSync, player.playedAt);
        if (shuffle.found) {
            player.shuffleTracks = shuffle.tracks;
            player.shufflePlaylists = shuffle.playlists;
            player.shuffleStats = shuffle.statsMerged;
            player.firstFailure = shuffle.firstFailure;
            open->Adopt(std::move(made));
            return 0;
        }
        // Else the music files are every track, carved as the database's
        // would be.
        const FileTracks files = AddFileTracks(path, db, made.arena, FileTracksOf::kEveryFile);
        made.player.fileTracks = files.count;
        made.player.firstFileTrack = files.first;
        made.player.firstFailure = files.firstFailure;
        open->Adopt(std::move(made));
        return 0;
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
    if (read.result == 0 && !settings.databaseOnly) read.made.player = ReadPlayerFiles(path, db, read.made.arena);
    // The files the database does not name, once it was read in full and
    // the player's files (which count its tracks) were merged.
    if (read.result == 0 && settings.source == ITDB_SOURCE_DATABASE_AND_FILES) {
        const FileTracks files =
            AddFileTracks(path, db, read.made.arena, FileTracksOf::kFilesNotNamed, read.made.player.firstOnTheGo);
        read.made.player.fileTracks = files.count;
        read.made.player.firstFileTrack = files.first;
        AppendFailures(read.made.player.firstFailure, files.firstFailure);
    }
    open->Adopt(std::move(read.made));
    return read.result;
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int OpeniTunesDB(const char *path, ItdbDatabase *db) {
    if (!db) return -1;
    itdb::OpenFailure failure;
    return itdb::Open(path, *db, itdb::OpenSettings{}, failure);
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
    if (taken.source < ITDB_SOURCE_DATABASE || taken.source > ITDB_SOURCE_FILES) {
        ITDB_LOG("unknown source of tracks %d", taken.source);
        if (taken.report) itdb::GiveSizedReport(itdb::RefusedOpenReport(ITDB_E_OPTIONS), taken.report);
        return -1;
    }
    itdb::OpenSettings settings;
    settings.databaseOnly = taken.database_only != 0;
    settings.source = taken.source;
    itdb::OpenFailure failure;
    const int result = itdb::Open(path, *db, settings, failure);
    if (taken.report) itdb::GiveSizedReport(itdb::OpenReportOf(db, path, failure), taken.report);
    return result;
}

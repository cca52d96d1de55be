/*
 * Turns the outcome of an open into the report handed to the host. The failure goes in twice, as
 * raw members and translated into an ItdbError, and the additions are then copied from the current
 * open database if it belongs to the same handle. That copy finds only what the open database has
 * already adopted, so the report has to be built after the open has finished. An open turned down
 * for its arguments gets a report holding just the cause.
 */
#include "open/open_report.h"

#include <cerrno>

#include "common/error.h"
#include "database/open_database.h"

namespace itdb {
namespace {

// The failure as every report says it: the refusals by codes of their
// own, errno only where the system gave it.
ItdbError ErrorOf(const OpenFailure &failure, const char *path) {
    // These three kinds return before the path is kept, so their errors carry no path.
    switch (failure.kind) {
        case ITDB_FAILURE_NONE: return MakeError(ITDB_E_NONE);
        case ITDB_FAILURE_ANOTHER_OPEN: return MakeError(ITDB_E_ANOTHER_OPEN);
        case ITDB_FAILURE_HANDLE_NOT_EMPTY: return MakeError(ITDB_E_HANDLE_NOT_EMPTY);
        default: break;
    }
    const char *kept = KeepErrorPath(ErrorPathOwner::kOpen, path);
    switch (failure.kind) {
        case ITDB_FAILURE_CANNOT_OPEN: return MakeError(ITDB_E_CANNOT_OPEN, failure.error, 0, kept);
        // The errno only chooses the code here and is not passed on: EISDIR gives
        // ITDB_E_IS_DIRECTORY, anything else ITDB_E_NOT_REGULAR_FILE.
        case ITDB_FAILURE_NOT_REGULAR_FILE:
            return MakeError(failure.error == EISDIR ? ITDB_E_IS_DIRECTORY : ITDB_E_NOT_REGULAR_FILE, 0, 0, kept);
        case ITDB_FAILURE_EMPTY: return MakeError(ITDB_E_EMPTY, 0, 0, kept);
        case ITDB_FAILURE_TOO_LARGE: return MakeError(ITDB_E_TOO_LARGE, 0, 0, kept);
        case ITDB_FAILURE_NOT_A_DATABASE: return MakeError(ITDB_E_NOT_A_DATABASE, 0, failure.offset, kept);
        case ITDB_FAILURE_DAMAGED: return MakeError(ITDB_E_DAMAGED, 0, failure.offset, kept);
        case ITDB_FAILURE_COMPRESSED_DAMAGED: return MakeError(ITDB_E_COMPRESSED_DAMAGED, 0, failure.offset, kept);
        // A failed read without an errno means the file ended early; with one, such as EIO, the
        // system's error is reported along with the offset.
        case ITDB_FAILURE_READ_FAILED:
            return failure.error == 0 ? MakeError(ITDB_E_FILE_SHRANK, 0, failure.offset, kept)
                                      : MakeError(ITDB_E_READ_FAILED, failure.error, failure.offset, kept);
        case ITDB_FAILURE_OUT_OF_MEMORY: return MakeError(ITDB_E_OUT_OF_MEMORY, ENOMEM, failure.offset, kept);
        default: return MakeError(ITDB_E_READ_FAILED, failure.error, failure.offset, kept);  // no other kind is noted
    }
}

}  // namespace

ItdbOpenReport OpenReportOf(const ItdbDatabase *db, const char *path, const OpenFailure &failure) {
    ItdbOpenReport report{};
    report.failure = failure.kind;
    report.failure_errno = failure.error;
    report.failure_offset = failure.offset;
    report.cause = ErrorOf(failure, path);
    // What the player's files added belongs to the open database alone: a
    // refused handle gets none of it.
    const OpenDatabase *open = OpenDatabase::Current();
    if (!open || open->Handle() != db) return report;
    const PlayerAdditions &added = open->Player();
    report.play_counts = added.playCounts;
    report.shuffle_stats = added.shuffleStats;
    report.shuffle_tracks = added.shuffleTracks;
    report.shuffle_playlists = added.shufflePlaylists;
    report.pFirstOnTheGo = added.firstOnTheGo;
    report.pFirstPlayerFileFailure = added.firstFailure;
    report.file_tracks = added.fileTracks;
    report.first_file_track = added.firstFileTrack;
    // The elements are not copied, so the host's pointer is good only while their storage lasts.
    // An empty list is given as null, because data() of an empty container need not be null.
    report.since_sync = added.sinceSync.empty() ? nullptr : added.sinceSync.data();
    // Without a path the member keeps the null that report{} gave it.
    if (added.playCountsPath[0] != '\0') report.play_counts_path = added.playCountsPath;
    return report;
}

ItdbOpenReport RefusedOpenReport(int code) {
    ItdbOpenReport report{};
    report.cause = MakeError(code);
    return report;
}

}  // namespace itdb

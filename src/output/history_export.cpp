// ExportiTunesDB: the listening history as a file other programs read, the
// scrobbler log of the plays since the last sync, every track as a CSV or
// JSON Lines table, or the library XML of every track and playlist.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "common/error.h"
#include "common/log.h"
#include "common/sized_options.h"
#include "common/working_allocator.h"
#include "database/open_database.h"
#include "file_system/join_path.h"
#include "itunesdb.h"
#include "output/history_settings.h"
#include "output/library_xml.h"
#include "output/output_file.h"
#include "output/plays.h"
#include "output/relative_path.h"
#include "output/scrobbler_log.h"
#include "output/track_path_table.h"
#include "output/track_paths.h"
#include "output/track_table.h"

namespace itdb {
namespace {

// What an export names in its messages for the host's descriptor.
constexpr const char *kDescriptorName = "the output descriptor";

// A file's directory and its name within it: "." for a name alone.
struct FilePlace {
    WorkingString directory;
    const char *name;
};

FilePlace PlaceOf(const char *file) {
    const char *slash = std::strrchr(file, '/');
    if (!slash) return {WorkingString("."), file};
    // "/x" is in the root.
    return {WorkingString(file, slash == file ? 1 : static_cast<std::size_t>(slash - file)), slash + 1};
}

// The export failed for error (an errno, or a refusal of the whole-file
// writer) with cause about path: the 0.3 member and the cause.
int Failed(ItdbExportReport &report, int error, ItdbError cause, const char *path) {
    report.failure_errno = error;
    cause.path = KeepErrorPath(ErrorPathOwner::kExport, path);
    report.cause = cause;
    return -1;
}

// The named temporary's path, in the host's report while the file is
// written to it, for the host's signal handler (a host's older, shorter
// report has no room for it).
class LiveTemporary {
public:
    LiveTemporary(ItdbExportReport *host, const char *directory) : directory_(directory) {
        if (host && HostSize(host) >= offsetof(ItdbExportReport, temporary) + sizeof host->temporary) host_ = host;
    }
    static void Note(void *context, const char *hidden) {
        auto *self = static_cast<LiveTemporary *>(context);
        if (!self->host_) return;
        if (hidden) {
            std::snprintf(self->path_, sizeof self->path_, "%s", JoinedPath(self->directory_, hidden).c_str());
            // The path is whole before the pointer names it.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            *static_cast<const char *volatile *>(&self->host_->temporary) = self->path_;
        } else {
            *static_cast<const char *volatile *>(&self->host_->temporary) = nullptr;
        }
    }

private:
    ItdbExportReport *host_ = nullptr;
    const char *directory_;
    char path_[PATH_MAX + NAME_MAX + 2] = {};
};

void FillTable(const ItdbDatabase &db, std::span<const ItdbSinceSync> sinceSync, TrackTable &table, OutputFile &file,
               ItdbExportReport &report) {
    table.Heading(file);
    std::size_t order = 0;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext, ++order) {
        table.Row(*track, order < sinceSync.size() ? sinceSync[order] : ItdbSinceSync{}, file);
        ++report.rows;
    }
    report.tracks = report.rows;
}

int Export(const ItdbDatabase &db, const char *path, const char *prefix, const HistorySettings &settings,
           ItdbExportReport &report) {
    const DatabaseExtras extras = ExtrasOf(&db);
    const std::span<const ItdbSinceSync> sinceSync = extras.sinceSync;
    FilePlace place{WorkingString("."), kDescriptorName};
    if (path) place = PlaceOf(path);
    if (!*place.name || (path && std::strlen(path) >= PATH_MAX)) {
        const int error = *place.name ? ENAMETOOLONG : EISDIR;
        ITDB_LOG("cannot write %s: %s", path, std::strerror(error));
        return Failed(report, error,
                      *place.name ? MakeError(ITDB_E_WRITE_FAILED, ENAMETOOLONG) : MakeError(ITDB_E_IS_DIRECTORY),
                      path);
    }
    // A table of paths that does not fit the database is refused before
    // anything is made.
    TrackPathTable own;
    if (settings.kind != HistoryKind::kScrobblerLog &&
        !own.Build(db, settings.trackPaths, settings.trackPathCount, "export")) {
        report.cause = MakeError(ITDB_E_OPTIONS);
        return -1;
    }
    // The file's directory is made as an export's directory is; a
    // descriptor's paths are relative to the working directory.
    std::optional<OutputDirectory> directory;
    if (path) {
        directory.emplace(place.directory.c_str());
        if (!directory->IsOpen())
            return Failed(report, directory->Error(), MakeError(ITDB_E_DIRECTORY_FAILED, directory->Error()),
                          directory->FailedPath());
    }
    RelativePaths relative;
    if (settings.relativePaths && settings.kind != HistoryKind::kScrobblerLog &&
        !relative.Resolve(place.directory.c_str(), prefix)) {
        const int error = errno;
        return Failed(report, error, MakeError(ITDB_E_DIRECTORY_FAILED, error), place.directory.c_str());
    }
    const TrackPaths paths(prefix, settings.relativePaths ? &relative : nullptr, &own);

    std::optional<PlaysInOrder> plays;
    if (settings.kind == HistoryKind::kScrobblerLog) {
        plays.emplace(db, sinceSync, extras.playedAt);
        const PlaysLeftOut &left = plays->LeftOut();
        report.tracks = plays->Tracks();
        report.not_music = left.notMusic;
        report.no_time = left.noTime;
        report.no_title = left.noTitle;
        report.no_artist = left.noArtist;
        report.implausible = left.implausible;
    }

    // Outlives the file, whose end may still tell it the temporary went.
    LiveTemporary live(settings.report, place.directory.c_str());
    OutputFile file = path ? OutputFile(*directory) : OutputFile();
    file.OnNamedTemporary(LiveTemporary::Note, &live);
    if (path && g_print_result > 0) std::printf("creating %s ...\n", path);
    if (!(path ? file.Open(place.name) : file.OpenDescriptor(settings.fd, kDescriptorName)))
        return Failed(report, file.Error(), file.Cause(), path);
    if (plays) {
        report.rows = WriteScrobblerLog(*plays, file);
    } else if (settings.kind == HistoryKind::kLibraryXml) {
        try {
            report.rows = WriteLibraryXml(db, extras, paths, file);
            report.tracks = report.rows;
        } catch (const std::bad_alloc &) {
            file.Fail(ENOMEM);
        }
    } else {
        TrackTable table(settings.kind == HistoryKind::kCsv ? TableFormat::kCsv : TableFormat::kJsonLines, paths);
        try {
            FillTable(db, sinceSync, table, file, report);
        } catch (const std::bad_alloc &) {
            file.Fail(ENOMEM);
        }
    }
    if (file.Close()) return 0;
    return Failed(report, file.Error(), file.Cause(), path);
}

// Gives report to the report options name, when they name one that can be
// read, whatever else they hold.
void GiveRefusal(const ItdbExportOptions *options, const ItdbExportReport &report) {
    ItdbExportOptions taken;
    TakeSizedOptions(options, taken);
    if (taken.report && HostSize(taken.report) != 0) GiveSizedReport(report, taken.report);
}

}  // namespace
}  // namespace itdb

extern "C" ITDB_API int ExportiTunesDB(ItdbDatabase *db, const char *file, const char *prefix,
                                       const ItdbExportOptions *options) {
    ItdbExportReport report{};
    if (!db) {
        // Nothing is checked or logged, as before the report had a cause.
        report.cause = itdb::MakeError(ITDB_E_INVALID_ARGUMENT);
        itdb::GiveRefusal(options, report);
        return -1;
    }
    itdb::HistorySettings settings;
    if (!itdb::TakeHistorySettings(options, file, prefix, settings)) {
        report.cause = itdb::MakeError(ITDB_E_OPTIONS);
        itdb::GiveRefusal(options, report);
        return -1;
    }
    int result = -1;
    try {
        result = itdb::Export(*db, file, prefix, settings, report);
    } catch (const std::bad_alloc &) {
        ITDB_LOG("cannot write %s: %s", file ? file : itdb::kDescriptorName, std::strerror(ENOMEM));
        result = itdb::Failed(report, ENOMEM, itdb::MakeError(ITDB_E_OUT_OF_MEMORY, ENOMEM), file);
    } catch (...) {
        result = -1;  // nothing the export calls throws but for memory
    }
    if (settings.report) itdb::GiveSizedReport(report, settings.report);
    return result;
}

// itdb2m3u: the command-line host. It provides the host services the
// library imports, opens a database, and lists or exports it.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "copy_music.h"
#include "failure_reason.h"
#include "itunesdb.h"
#include "mount_point.h"
#include "options.h"
#include "whole_file.h"

using namespace itdb2m3u;

namespace {

// Says why the database at path could not be read. Returns whether the
// file looked like a database, so that what the library kept is a part of it.
bool ReportReadFailure(const char *path) {
    const std::string reason = FindFailureReason(path);
    if (reason.empty()) {
        std::fprintf(stderr,
                     "%s: cannot read database '%s': damaged (see the line above); -k keeps what the file still "
                     "holds\n",
                     kProgram, path);
        return true;
    }
    std::fprintf(stderr, "%s: cannot read database '%s': %s\n", kProgram, path, reason.c_str());
    return false;
}

// Says what was taken in from the player's own files beside the database.
// The library reports how many Play Counts entries it merged and which
// playlists it made; the file it merged is found by the library's rule,
// which is the mount point's.
void ReportPlayerFiles(const std::string &database, const ItdbOpenReport &report) {
    if (report.play_counts > 0) {
        const std::size_t slash = database.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : database.substr(0, slash);
        const std::string file = FindEntry(dir, itdb::kPlayCountsName).value_or(dir + "/" + itdb::kPlayCountsName);
        std::fprintf(stderr, "%s: merged %lu play counts from %s\n", kProgram, report.play_counts, file.c_str());
    }
    for (const ItdbPlaylist *p = report.pFirstOnTheGo; p; p = p->pNext)
        std::fprintf(stderr, "%s: read On-The-Go playlist %s (%lu tracks)\n", kProgram,
                     p->strings.szTitle ? p->strings.szTitle : "", static_cast<unsigned long>(p->header.item_count));
}

// Says which of the player's files could not be read for a cause of the
// machine (memory, descriptors, an I/O error, permission), one line each;
// whether there was any. The library's line for each came first.
bool ReportPlayerFileFailures(const std::string &database, const ItdbOpenReport &report) {
    const std::size_t slash = database.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : database.substr(0, slash);
    for (const ItdbPlayerFileFailure *f = report.pFirstPlayerFileFailure; f; f = f->pNext) {
        if (f->path == dir)
            std::fprintf(stderr, "%s: cannot look for the player's files in '%s': %s\n", kProgram, f->path,
                         std::strerror(f->error));
        else
            std::fprintf(stderr, "%s: cannot read the player's file '%s': %s\n", kProgram, f->path,
                         std::strerror(f->error));
    }
    return report.pFirstPlayerFileFailure != nullptr;
}

// The mount point as an absolute path, for relative paths ("" is the root).
std::string AbsoluteMountPoint(const std::string &mount) {
    if (mount.empty()) return "/";
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(mount, ec);
    return ec ? mount : absolute.string();
}

// Says why the export into outdir failed when the program can tell by
// itself, else points to the library's lines about each file.
void ReportExportFailure(const char *outdir) {
    const std::string reason = FindExportFailureReason(outdir);
    if (reason.empty())
        std::fprintf(stderr, "%s: export to '%s' failed (see the lines above)\n", kProgram, outdir);
    else
        std::fprintf(stderr, "%s: export to '%s' failed: %s\n", kProgram, outdir, reason.c_str());
}

// Whether FILE asks for JSON Lines rather than CSV.
bool NamesJsonLines(const char *file) {
    const std::string_view name(file);
    return name.size() > 6 && name.ends_with(".jsonl");
}

// Says which plays the scrobbler log left out, by cause, when any were.
void ReportLeftOut(const ItdbExportReport &report) {
    const struct {
        unsigned long plays;
        const char *cause;
    } causes[] = {{report.no_time, "without a last-played time"},
                  {report.no_title, "without a title"},
                  {report.no_artist, "without an artist"},
                  {report.not_music, "that are not music files"}};
    unsigned long total = 0;
    for (const auto &c : causes) total += c.plays;
    if (total == 0) return;
    std::string why;
    for (const auto &c : causes) {
        if (c.plays == 0) continue;
        if (!why.empty()) why += ", ";
        why += std::to_string(c.plays) + " of tracks " + c.cause;
    }
    std::fprintf(stderr, "%s: left out %lu plays: %s\n", kProgram, total, why.c_str());
}

// Writes the scrobbler log or the tracks table to file ("-": standard
// output) and says what it wrote; false, said, when it failed.
// The table's paths are the copies' where there are copies, as in the
// playlists.
bool ExportHistory(ItdbDatabase &db, const char *file, bool log, const char *prefix, const Options &options,
                   const std::vector<const char *> &copies) {
    const bool toStandardOutput = std::string_view(file) == kStandardOutput;
    const char *where = toStandardOutput ? "standard output" : file;
    ItdbExportReport report{};
    report.size = sizeof report;
    ItdbExportOptions exported{};
    exported.size = sizeof exported;
    exported.kind = log ? ITDB_EXPORT_SCROBBLER_LOG : NamesJsonLines(file) ? ITDB_EXPORT_JSON_LINES : ITDB_EXPORT_CSV;
    exported.paths = options.relative ? ITDB_PATHS_RELATIVE : ITDB_PATHS_PREFIX;
    exported.report = &report;
    exported.track_paths = copies.empty() ? nullptr : copies.data();
    exported.track_path_count = copies.size();
    if (toStandardOutput) {
        // What the stream holds goes first; the library writes to the
        // descriptor itself.
        std::fflush(stdout);
        exported.fd = STDOUT_FILENO;
    }
    if (ExportiTunesDB(&db, toStandardOutput ? nullptr : file, prefix, &exported) != 0) {
        const char *what = log ? "scrobbler log" : "tracks table";
        if (report.failure_errno != 0)
            std::fprintf(stderr, "%s: cannot write the %s to %s: %s\n", kProgram, what, where,
                         itdb::DescribeWriteError(report.failure_errno));
        else
            std::fprintf(stderr, "%s: cannot write the %s to %s (see the line above)\n", kProgram, what, where);
        return false;
    }
    if (options.level < 1) return true;
    if (log) {
        std::fprintf(stderr, "%s: wrote %lu plays of %lu tracks to %s\n", kProgram, report.rows, report.tracks, where);
        ReportLeftOut(report);
    } else {
        std::fprintf(stderr, "%s: wrote %lu tracks to %s\n", kProgram, report.rows, where);
    }
    return true;
}

// The first cause of a failed write to standard output, noted right after
// each step that writes there: the stream keeps only that one failed.
int g_outputError = 0;

void NoteOutputError() {
    if (g_outputError || !std::ferror(stdout)) return;
    // errno is whatever the step's last call left there (the library's
    // lookups of the player's files, for one). The stream still holds what
    // it could not write, so writing it once more says why it failed.
    errno = 0;
    std::fflush(stdout);
    g_outputError = errno ? errno : EIO;
}

// Flushes and closes standard output: status 1, with the cause, when any
// write to it or its close failed.
int FinishOutput(int status) {
    NoteOutputError();
    errno = 0;
    if (std::fclose(stdout) != 0 && !g_outputError) g_outputError = errno ? errno : EIO;
    if (!g_outputError) return status;
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(g_outputError));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    // A file-size limit then fails the write that meets it ("File too
    // large"), as any other write error, instead of killing the program
    // with a file cut where it stopped.
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    if (const auto done = ParseOptions(argc, argv, &options)) return FinishOutput(*done);

    std::string database = options.database;
    std::string mount;
    const char *prefix = options.prefix;
    struct stat st;
    if (stat(options.database, &st) == 0 && S_ISDIR(st.st_mode)) {
        const MountedDatabase mounted = FindMountedDatabase(options.database);
        if (!mounted.found) {
            std::fprintf(stderr, "%s: no database under '%s' (looked for %s and %s)\n", kProgram,
                         mounted.mount.empty() ? options.database : mounted.mount.c_str(), itdb::kCompressedDatabase,
                         itdb::kPlainDatabase);
            return 1;
        }
        database = mounted.path;
        // Every exported path then names the file on the mounted player;
        // relative paths are worked out from where it is, not from the
        // working directory.
        mount = options.relative ? AbsoluteMountPoint(mounted.mount) : mounted.mount;
        if (!prefix) prefix = mount.c_str();
        if (options.level >= 1) std::fprintf(stderr, "%s: reading %s\n", kProgram, database.c_str());
    }
    CopyRequest copy;
    if (options.copyTo) {
        if (options.layout) {
            std::string error;
            std::optional<Layout> layout = Layout::FromTemplate(options.layout, &error);
            if (!layout) {
                std::fprintf(stderr, "%s: invalid layout '%s': %s\n", kProgram, options.layout, error.c_str());
                std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
                return 2;
            }
            copy.layout = std::move(*layout);
        }
        // The files are where the exported paths name them.
        if (!prefix) {
            std::fprintf(stderr,
                         "%s: --copy-to needs the player's files: give its mount point as DATABASE, or -p MOUNT\n",
                         kProgram);
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
            return 2;
        }
        copy.folder = options.copyTo;
        copy.player = prefix;
        copy.level = options.level;
    }

    openlog(kProgram, LOG_PERROR | LOG_PID, LOG_USER);
    g_fDebug = options.trace ? 1 : 0;
    // Standard output that carries a FILE - carries nothing else: no
    // progress lines either.
    const bool outputTaken = (options.scrobblerLog && std::string_view(options.scrobblerLog) == kStandardOutput) ||
                             (options.tracks && std::string_view(options.tracks) == kStandardOutput);
    g_print_result = outputTaken ? 0 : options.level;

    int status = 0;
    ItdbDatabase db{};
    bool output = true;
    bool partial = false;
    ItdbOpenReport report{};
    report.size = sizeof report;
    ItdbOpenOptions open{};
    open.size = sizeof open;
    open.database_only = options.databaseOnly ? 1 : 0;
    open.report = &report;
    const int opened = OpeniTunesDBEx(database.c_str(), &db, &open);
    NoteOutputError();  // the trace
    if (opened != 0) {
        status = 1;
        // The records read before the damage are kept; -k writes them. A
        // file that is no database at all has nothing to rescue.
        partial = ReportReadFailure(database.c_str()) && options.keepGoing;
        output = partial;
    }
    if (options.level >= 1) ReportPlayerFiles(database, report);
    if (output) {
        bool failed = false;
        if (options.list && DumpiTunesDB(&db, nullptr) != 0) {
            std::fprintf(stderr, "%s: listing failed\n", kProgram);
            failed = true;
        }
        // The playlists then point at the copies that are there.
        CopyOutcome copied;
        std::vector<const char *> copies;
        if (options.copyTo) {
            copied = CopyMusic(db, copy);
            if (!copied.complete) failed = true;
            copies.reserve(copied.paths.size());
            for (const std::string &path : copied.paths) copies.push_back(path.empty() ? nullptr : path.c_str());
        }
        ItdbSaveOptions save{};
        save.size = sizeof save;
        save.format = options.format;
        save.paths = options.relative ? ITDB_PATHS_RELATIVE : ITDB_PATHS_PREFIX;
        save.no_master = options.noMaster ? 1 : 0;
        save.track_paths = copies.empty() ? nullptr : copies.data();
        save.track_path_count = copies.size();
        NoteOutputError();
        if (options.outdir && SaveiTunesDBEx(&db, options.outdir, prefix, &save) != 0) {
            ReportExportFailure(options.outdir);
            failed = true;
        }
        NoteOutputError();  // the progress lines
        if (options.scrobblerLog && !ExportHistory(db, options.scrobblerLog, true, prefix, options, copies))
            failed = true;
        if (options.tracks && !ExportHistory(db, options.tracks, false, prefix, options, copies)) failed = true;
        NoteOutputError();
        if (failed) status = 1;
        if (partial && !failed && (options.list || options.outdir || options.scrobblerLog || options.tracks)) {
            std::fflush(stdout);  // the listing before the note on it
            std::fprintf(stderr, "%s: the database was not read in full; wrote what was read\n", kProgram);
        }
    }
    // After everything else: what was left out for want of the machine is
    // a failure, though the rest was done.
    // What was listed goes out before the lines about it.
    NoteOutputError();
    errno = 0;
    if (std::fflush(stdout) != 0 && !g_outputError) g_outputError = errno ? errno : EIO;
    if (ReportPlayerFileFailures(database, report)) status = 1;
    if (CloseiTunesDB(&db) != 0) {
        std::fprintf(stderr, "%s: closing the database failed\n", kProgram);
        status = 1;
    }
    closelog();
    return FinishOutput(status);
}

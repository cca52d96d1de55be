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
#include "interruption.h"
#include "itunesdb.h"
#include "mount_point.h"
#include "options.h"
#include "whole_file.h"

using namespace itdb2m3u;

namespace {

// Says in one line why the database at path could not be read, from the
// cause the library returned; -k is suggested where it would keep
// something and was not given.
void ReportReadFailure(const char *path, const ItdbOpenReport &report, bool keepGoing) {
    const std::string cause = DescribeOpenFailure(report);
    const bool hint = KeepsWhatWasRead(report) && !keepGoing;
    std::fprintf(stderr, "%s: cannot read database '%s': %s%s\n", kProgram, path, cause.c_str(),
                 hint ? "; -k keeps what was read before it" : "");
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

// A mount point or prefix as an absolute path without a trailing '/', so
// that the playlists open from wherever they are and a track's location
// (which begins with '/') joins it with one: "" is the root.
std::string AbsoluteWithoutTrailingSlash(const std::string &path) {
    std::string absolute = path;
    if (!path.empty() && path.front() != '/') {
        std::error_code ec;
        const std::filesystem::path made = std::filesystem::absolute(path, ec).lexically_normal();
        if (!ec) absolute = made.string();
    }
    while (!absolute.empty() && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// Whether dir holds anything at all: an empty mount point is a player that
// is not mounted.
bool IsEmptyDirectory(const char *dir) {
    std::error_code ec;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

void UsageError(const char *message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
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
            std::fprintf(stderr, "%s: cannot write the %s to %s: the library refused it (-v 2 says why)\n", kProgram,
                         what, where);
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
    if (const auto done = ParseOptions(argc, argv, &options)) {
        // The help or the version was the last thing written: errno is its
        // write's, which the stream may no longer hold to write again.
        if (std::ferror(stdout) && errno) g_outputError = errno;
        return FinishOutput(*done);
    }
    HandleInterruptions();

    std::string database = options.database;
    // Every exported path names the file on the player from wherever the
    // playlists are: the prefix, or the mount point, made absolute.
    std::string mount;
    std::string givenPrefix;
    const char *prefix = nullptr;
    if (options.prefix) {
        givenPrefix = AbsoluteWithoutTrailingSlash(options.prefix);
        prefix = givenPrefix.c_str();
    }
    struct stat st;
    if (stat(options.database, &st) == 0 && S_ISDIR(st.st_mode)) {
        const MountedDatabase mounted = FindMountedDatabase(options.database);
        if (!mounted.found) {
            std::fprintf(stderr, "%s: no database under '%s' (looked for %s, %s and %s)%s\n", kProgram,
                         mounted.mount.empty() ? options.database : mounted.mount.c_str(), itdb::kCompressedDatabase,
                         itdb::kPlainDatabase, itdb::kPhoneDatabase,
                         IsEmptyDirectory(options.database) ? "; is the player mounted there?" : "");
            return 1;
        }
        database = mounted.path;
        mount = AbsoluteWithoutTrailingSlash(mounted.mount);
        if (!prefix) prefix = mount.c_str();
        if (options.level >= 1) std::fprintf(stderr, "%s: reading %s\n", kProgram, database.c_str());
    }
    // Relative paths are worked out from where the player's files are: a
    // usage error found before anything is read.
    if (options.relative && !prefix) {
        UsageError("-r needs to know where the player's files are: give -p /ABSOLUTE/PATH or a mount point");
        return 2;
    }
    // The root, which joins a track's location as "", is "/" to work out
    // relative paths from.
    if (options.relative && !*prefix) prefix = "/";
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

    // Each progress line shows as its file is made, on a pipe too.
    if (options.outdir || options.copyTo) std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The CLI words its own line for each failure: the library's lines are
    // for those who ask, on standard error from -v 2 on, in the system log
    // with --syslog (which from -v 2 on the C library sends there as well).
    openlog(kProgram, LOG_PID | (options.level >= 2 ? LOG_PERROR : 0), LOG_USER);
    if (options.level < 2 && !options.syslog) setlogmask(LOG_UPTO(LOG_DEBUG) & ~LOG_UPTO(LOG_ERR));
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
        ReportReadFailure(database.c_str(), report, options.keepGoing);
        partial = KeepsWhatWasRead(report) && options.keepGoing;
        output = partial;
    }
    if (options.level >= 1) ReportPlayerFiles(database, report);
    if (output) {
        bool failed = false;
        bool listed = false;
        errno = 0;
        if (options.list) {
            listed = DumpiTunesDB(&db, nullptr) == 0;
            if (!listed) {
                std::fprintf(stderr, "%s: listing failed\n", kProgram);
                failed = true;
            }
        }
        // The playlists then point at the copies that are there.
        CopyOutcome copied;
        std::vector<const char *> copies;
        if (options.copyTo) {
            // What an interruption's line counts while the copy runs.
            static volatile unsigned long copiesToMake = 0, copiesMade = 0;
            copy.filesTotal = &copiesToMake;
            copy.filesCopied = &copiesMade;
            NoteWritingStarts();
            WatchFiles(&copiesMade, &copiesToMake, "copied");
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
        // Static: a signal after the save, up to the program's end, still
        // counts what it wrote.
        static ItdbSaveReport saved{};
        saved.size = sizeof saved;
        save.report = &saved;
        NoteOutputError();
        errno = 0;
        if (options.outdir) {
            WatchSave(&saved);
            const int result = SaveiTunesDBEx(&db, options.outdir, prefix, &save);
            if (result != 0) {
                std::fflush(stdout);  // the progress lines before the failure
                std::fprintf(stderr, "%s: %s\n", kProgram, DescribeSaveFailure(saved, options.outdir).c_str());
                failed = true;
            }
        }
        NoteOutputError();  // the progress lines
        // Every file written counts for what -k gave: the playlists and the
        // history's.
        unsigned long files = saved.files_written;
        for (const auto &[file, log] : {std::pair{options.scrobblerLog, true}, std::pair{options.tracks, false}}) {
            if (!file) continue;
            if (ExportHistory(db, file, log, prefix, options, copies))
                ++files;
            else
                failed = true;
        }
        NoteOutputError();
        if (failed) status = 1;
        // What -k gave, as far as it was given.
        if (partial && (listed || files > 0)) {
            std::fflush(stdout);  // the listing before the note on it
            std::string what = listed ? "the listing" : "";
            if (listed && files > 0) what += " and ";
            if (files == 1) what += "the file written";
            if (files > 1) what += "the " + std::to_string(files) + " files written";
            const bool one = listed ? files == 0 : files == 1;
            std::fprintf(stderr, "%s: %s hold%s only what was read before the failure\n", kProgram, what.c_str(),
                         one ? "s" : "");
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

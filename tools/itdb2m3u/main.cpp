// itdb2m3u: the command-line host. It provides the host services the
// library imports, opens a database, and lists or exports it: the command
// line is parsed, then checked, then run, each step reporting through one
// Outcome.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copy_music.h"
#include "failure_reason.h"
#include "interruption.h"
#include "itunesdb.h"
#include "mount_point.h"
#include "options.h"
#include "outcome.h"
#include "request.h"
#include "terminal_text.h"
#include "track_files.h"
#include "whole_file.h"

using namespace itdb2m3u;

namespace {

// What the steps of a run share.
struct Run {
    Run(const Options &o, const Request &r, Outcome &out)
        : options(o), request(r), outcome(out), prefix(r.prefix ? r.prefix->c_str() : nullptr) {}

    const Options &options;
    const Request &request;
    Outcome &outcome;
    const char *prefix;  // the request's, null when none
    ItdbDatabase db{};
    ItdbOpenReport report{};
    bool output = true;    // there is something to list and export
    bool partial = false;  // what -k gave: only what was read before a failure
    bool listed = false;
    // The copies' paths per track, null where a track has none; empty
    // without --copy-to. They point into copied.
    CopyOutcome copied;
    // Per track, its file on the player where found only in another case
    // (empty: as named, or nowhere); empty when nothing names the files.
    std::vector<std::string> trackFiles;
    // What the exported files name per track: its copy, else its file in
    // another case; null: the prefix and its own path. Empty when no track
    // has either.
    std::vector<const char *> copies;
    unsigned long filesWritten = 0;  // the playlists and the history's files
};

// Says in one line why the database could not be read, from the cause the
// library returned; -k is suggested where it would keep something and was
// not given.
void SayReadFailure(Run &run) {
    const std::string cause = DescribeOpenFailure(run.report);
    const bool hint = KeepsWhatWasRead(run.report) && !run.options.keepGoing;
    // A missing path where disks are mounted is most likely a player that
    // was unmounted.
    const bool unmounted = run.report.cause.system_errno == ENOENT && IsWhereDisksAreMounted(run.request.database);
    // A player's music is still there, whatever became of its database.
    run.outcome.Fail("cannot read database '%s': %s%s%s%s", ForTerminal(run.request.database).c_str(), cause.c_str(),
                     hint ? "; -k keeps what was read before it" : "",
                     run.request.hasMusic ? "; --from-files copies the music off by its tags" : "",
                     unmounted ? "; is the player mounted there?" : "");
}

// Says where the tracks came from and how many each source gave.
void SaySources(Run &run) {
    unsigned long tracks = 0;
    for (const ItdbTrack *t = run.db.pFirstTrack; t; t = t->pNext) ++tracks;
    const unsigned long fromFiles = run.report.file_tracks;
    const unsigned long fromDatabase = tracks - fromFiles;
    const char *s = fromDatabase == 1 ? "" : "s";
    if (run.options.fromFiles && run.report.shuffle_tracks > 0) {
        // A shuffle's own list stood in for the database.
        const unsigned long n = run.report.shuffle_tracks;
        const unsigned long lists = run.report.shuffle_playlists;
        const std::string stats = "; iTunesStats: " + std::to_string(run.report.shuffle_stats) +
                                  (run.report.shuffle_stats == 1 ? " entry merged" : " entries merged");
        run.outcome.Say("read iTunesSD: %lu track%s, %lu playlist%s%s", n, n == 1 ? "" : "s", lists,
                        lists == 1 ? "" : "s", run.report.shuffle_stats > 0 ? stats.c_str() : "");
    } else if (run.options.fromFiles) {
        run.outcome.Say("read %lu track%s from the music files' own tags", fromFiles, fromFiles == 1 ? "" : "s");
    } else if (run.options.orphans)
        run.outcome.Say("read %lu track%s from the database and %lu from the music files it does not name",
                        fromDatabase, s, fromFiles);
    else if (fromDatabase == 0)
        run.outcome.Say("read 0 tracks from the database; --from-files copies the music off by its tags");
    else
        run.outcome.Say("read %lu track%s from the database", fromDatabase, s);
}

// Says what was taken in from the player's own files beside the database:
// the Play Counts file merged, and the playlists made on the player.
void SayPlayerFiles(Run &run) {
    if (run.report.play_counts > 0 && run.report.play_counts_path)
        run.outcome.Say("merged %lu play counts from %s", run.report.play_counts,
                        ForTerminal(run.report.play_counts_path).c_str());
    // Beside a database; read without one, SaySources told them.
    if (run.report.shuffle_stats > 0 && run.report.shuffle_tracks == 0)
        run.outcome.Say("iTunesStats: %lu %s merged", run.report.shuffle_stats,
                        run.report.shuffle_stats == 1 ? "entry" : "entries");
    for (const ItdbPlaylist *p = run.report.pFirstOnTheGo; p; p = p->pNext)
        run.outcome.Say("read On-The-Go playlist %s (%lu tracks)",
                        ForTerminal(p->strings.szTitle ? p->strings.szTitle : "").c_str(),
                        static_cast<unsigned long>(p->header.item_count));
}

// Says which of the player's files could not be read for a cause of the
// machine (memory, descriptors, an I/O error, permission), one line each:
// a failure, though the rest was done. The library's line for each came
// first.
void SayPlayerFileFailures(Run &run) {
    const std::string &database = run.request.database;
    const std::size_t slash = database.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : database.substr(0, slash);
    for (const ItdbPlayerFileFailure *f = run.report.pFirstPlayerFileFailure; f; f = f->pNext) {
        if (f->path == dir)
            run.outcome.Fail("cannot look for the player's files in '%s': %s", ForTerminal(f->path).c_str(),
                             DescribeCause(f->cause).c_str());
        else
            run.outcome.Fail("cannot read the player's file '%s': %s", ForTerminal(f->path).c_str(),
                             DescribeCause(f->cause).c_str());
    }
}

// Whether FILE asks for JSON Lines rather than CSV.
bool NamesJsonLines(const char *file) {
    const std::string_view name(file);
    return name.size() > 6 && name.ends_with(".jsonl");
}

// Says which plays the scrobbler log left out, by cause, when any were.
void SayLeftOut(const ItdbExportReport &report, Outcome &outcome) {
    const struct {
        unsigned long plays;
        const char *cause;
    } causes[] = {{report.no_time, "of tracks without a last-played time"},
                  {report.no_title, "of tracks without a title"},
                  {report.no_artist, "of tracks without an artist"},
                  {report.not_music, "of tracks that are not music files"},
                  {report.implausible, "implausible (before the track was added, or before 1970)"}};
    unsigned long total = 0;
    for (const auto &c : causes) total += c.plays;
    if (total == 0) return;
    std::string why;
    for (const auto &c : causes) {
        if (c.plays == 0) continue;
        if (!why.empty()) why += ", ";
        why += std::to_string(c.plays) + " " + c.cause;
    }
    outcome.Say("left out %lu plays: %s", total, why.c_str());
}

// Writes the scrobbler log or the tracks table to file ("-": standard
// output) and says what it wrote, or why it failed. The table's paths are
// the copies' where there are copies, as in the playlists.
enum class History { kScrobblerLog, kTracks, kLibraryXml };

void ExportHistory(Run &run, const char *file, History kind) {
    const bool log = kind == History::kScrobblerLog;
    const Options &options = run.options;
    const bool toStandardOutput = std::string_view(file) == kStandardOutput;
    const std::string shown = toStandardOutput ? "standard output" : ForTerminal(file);
    const char *where = shown.c_str();
    ItdbExportReport report{};
    report.size = sizeof report;
    ItdbExportOptions exported{};
    exported.size = sizeof exported;
    exported.kind = log                            ? ITDB_EXPORT_SCROBBLER_LOG
                    : kind == History::kLibraryXml ? ITDB_EXPORT_ITUNES_XML
                    : NamesJsonLines(file)         ? ITDB_EXPORT_JSON_LINES
                                                   : ITDB_EXPORT_CSV;
    // The library XML's locations are URLs, absolute whatever -r says.
    exported.paths = options.relative && kind == History::kTracks ? ITDB_PATHS_RELATIVE : ITDB_PATHS_PREFIX;
    exported.report = &report;
    exported.track_paths = run.copies.empty() ? nullptr : run.copies.data();
    exported.track_path_count = run.copies.size();
    if (toStandardOutput) {
        // What the stream holds goes first; the library writes to the
        // descriptor itself.
        std::fflush(stdout);
        exported.fd = STDOUT_FILENO;
    }
    WatchExport(&report);
    const int result = ExportiTunesDB(&run.db, toStandardOutput ? nullptr : file, run.prefix, &exported);
    WatchExport(nullptr);
    if (result != 0) {
        const char *what = log ? "scrobbler log" : kind == History::kTracks ? "tracks table" : "library XML";
        // Options refused are the CLI's fault: the library's line says which.
        const bool refused = report.cause.code == ITDB_E_OPTIONS;
        run.outcome.Fail("cannot write the %s to %s: %s%s", what, where, DescribeCause(report.cause).c_str(),
                         refused ? " (-v 2 says why)" : "");
        return;
    }
    ++run.filesWritten;
    if (options.level < 1) return;
    if (log) {
        run.outcome.Say("wrote %lu play%s of %lu track%s to %s", report.rows, report.rows == 1 ? "" : "s",
                        report.tracks, report.tracks == 1 ? "" : "s", where);
        SayLeftOut(report, run.outcome);
    } else {
        run.outcome.Say("wrote %lu track%s to %s", report.rows, report.rows == 1 ? "" : "s", where);
    }
}

// The steps of a run, in their order. Each says what it did and what
// failed through the run's outcome.

// Sets where the output and the library's messages go, before anything is
// written.
void SetUpOutput(Run &run) {
    const Options &options = run.options;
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
    bool outputTaken = false;
    for (const char *file : {options.scrobblerLog, options.tracks, options.itunesXml})
        outputTaken = outputTaken || (file && std::string_view(file) == kStandardOutput);
    g_print_result = outputTaken ? 0 : options.level;
}

void Open(Run &run) {
    if (run.request.underMount && run.options.level >= 1)
        run.outcome.Say(run.options.fromFiles ? "reading the music files under %s" : "reading %s",
                        ForTerminal(run.request.database).c_str());
    SetUpOutput(run);
    run.report.size = sizeof run.report;
    ItdbOpenOptions open{};
    open.size = sizeof open;
    open.database_only = run.options.databaseOnly ? 1 : 0;
    open.report = &run.report;
    open.source = run.options.fromFiles ? ITDB_SOURCE_FILES
                  : run.options.orphans ? ITDB_SOURCE_DATABASE_AND_FILES
                                        : ITDB_SOURCE_DATABASE;
    if (OpeniTunesDBEx(run.request.database.c_str(), &run.db, &open) != 0) {
        // The records read before the damage are kept; -k writes them. A
        // file that is no database at all has nothing to rescue.
        SayReadFailure(run);
        run.partial = KeepsWhatWasRead(run.report) && run.options.keepGoing;
        run.output = run.partial;
    }
    if (run.options.level >= 1 && run.output) SaySources(run);
    if (run.options.level >= 1) SayPlayerFiles(run);
}

// What a run killed outright (or a machine that stopped) left of its
// temporaries goes from the folders this run writes to, before it writes
// there: the output directory and the history files' directories (the
// copies' folders are rid of theirs as the copy reaches them).
void RemoveLeftovers(Run &run) {
    const Options &options = run.options;
    if (options.outdir) itdb::RemoveLeftoverTemporaries(options.outdir);
    for (const char *file : {options.scrobblerLog, options.tracks, options.itunesXml}) {
        if (!file || std::string_view(file) == kStandardOutput) continue;
        const char *slash = std::strrchr(file, '/');
        const std::string dir = !slash ? "." : slash == file ? "/" : std::string(file, slash);
        itdb::RemoveLeftoverTemporaries(dir.c_str());
    }
}

void List(Run &run) {
    if (!run.options.list) return;
    run.listed = DumpiTunesDB(&run.db, nullptr) == 0;
    if (!run.listed) run.outcome.Fail("listing failed");
}

// Each track's file as the database is found, in any case, when the
// player's files are where the exported paths name them: the copy reads
// it, and the playlists and tables name it.
void FindFiles(Run &run) {
    const Options &options = run.options;
    if (!run.request.prefix || !(options.outdir || options.copyTo || options.tracks || options.itunesXml)) return;
    run.trackFiles = FindTrackFiles(run.db, *run.request.prefix);
    bool any = false;
    for (const std::string &file : run.trackFiles) any = any || !file.empty();
    if (!any) return;
    run.copies.reserve(run.trackFiles.size());
    for (const std::string &file : run.trackFiles) run.copies.push_back(file.empty() ? nullptr : file.c_str());
}

// The playlists then point at the copies that are there.
void Copy(Run &run) {
    if (!run.options.copyTo) return;
    // What an interruption's line counts while the copy runs.
    static volatile unsigned long copiesToMake = 0, copiesMade = 0;
    CopyRequest copy = run.request.copy;
    copy.trackFiles = run.trackFiles.empty() ? nullptr : &run.trackFiles;
    copy.filesTotal = &copiesToMake;
    copy.filesCopied = &copiesMade;
    NoteWritingStarts();
    WatchFiles(&copiesMade, &copiesToMake, "copied");
    run.copied = CopyMusic(run.db, copy);
    if (!run.copied.complete) run.outcome.NoteFailure();  // told by the copy
    // A track without a copy keeps its file on the player.
    run.copies.resize(run.copied.paths.size(), nullptr);
    for (std::size_t i = 0; i < run.copied.paths.size(); ++i)
        if (!run.copied.paths[i].empty()) run.copies[i] = run.copied.paths[i].c_str();
}

void Save(Run &run) {
    const Options &options = run.options;
    // Static: a signal after the save, up to the program's end, still
    // counts what it wrote.
    static ItdbSaveReport saved{};
    saved.size = sizeof saved;
    if (!options.outdir) {
        // A run that asked for nothing else: the newcomer's, who may not
        // know that the playlists need somewhere to go.
        const bool askedForOther = options.list || options.trace || options.copyTo || options.scrobblerLog ||
                                   options.tracks || options.itunesXml;
        if (options.level >= 1 && !askedForOther)
            run.outcome.Say("no playlists written: no OUTDIR was given to write them into");
        return;
    }
    ItdbSaveOptions save{};
    save.size = sizeof save;
    save.format = options.format;
    save.paths = options.relative ? ITDB_PATHS_RELATIVE : ITDB_PATHS_PREFIX;
    save.no_master = options.noMaster ? 1 : 0;
    save.track_paths = run.copies.empty() ? nullptr : run.copies.data();
    save.track_path_count = run.copies.size();
    save.report = &saved;
    WatchSave(&saved);
    if (SaveiTunesDBEx(&run.db, options.outdir, run.prefix, &save) != 0) {
        std::fflush(stdout);  // the progress lines before the failure
        run.outcome.Fail("%s", DescribeSaveFailure(saved, options.outdir).c_str());
    }
    // Every file written counts for what -k gave.
    run.filesWritten += saved.files_written;
}

void ExportScrobblerLog(Run &run) {
    if (run.options.scrobblerLog) ExportHistory(run, run.options.scrobblerLog, History::kScrobblerLog);
}

void ExportTracks(Run &run) {
    if (run.options.tracks) ExportHistory(run, run.options.tracks, History::kTracks);
}

void ExportLibraryXml(Run &run) {
    if (run.options.itunesXml) ExportHistory(run, run.options.itunesXml, History::kLibraryXml);
}

// What -k gave, as far as it was given.
void SayWhatKeepGoingGave(Run &run) {
    const unsigned long files = run.filesWritten;
    if (!run.partial || (!run.listed && files == 0)) return;
    std::fflush(stdout);  // the listing before the note on it
    std::string what = run.listed ? "the listing" : "";
    if (run.listed && files > 0) what += " and ";
    if (files == 1) what += "the file written";
    if (files > 1) what += "the " + std::to_string(files) + " files written";
    const bool one = run.listed ? files == 0 : files == 1;
    run.outcome.Say("%s hold%s only what was read before the failure", what.c_str(), one ? "s" : "");
}

// Runs what request asks for. Standard output's state is noted after each
// step, while it still holds what a failed write left.
void RunRequest(const Options &options, const Request &request, Outcome &outcome) {
    Run run(options, request, outcome);
    Open(run);
    outcome.NoteOutput();
    if (run.output) {
        for (void (*step)(Run &) : {RemoveLeftovers, List, FindFiles, Copy, Save, ExportScrobblerLog, ExportTracks,
                                    ExportLibraryXml, SayWhatKeepGoingGave}) {
            step(run);
            outcome.NoteOutput();
        }
    }
    // After everything else: what was left out for want of the machine is
    // a failure, though the rest was done. What was listed goes out before
    // the lines about it.
    outcome.FlushOutput();
    SayPlayerFileFailures(run);
    if (CloseiTunesDB(&run.db) != 0) outcome.Fail("closing the database failed");
    closelog();
}

// Reads the command line into options: false when the program is done
// already (the help, the version, a usage error).
bool Parse(int argc, char **argv, Options *options, Outcome &outcome) {
    const ParsedCommandLine parsed = ParseOptions(argc, argv, options);
    switch (parsed.action) {
        case ParsedCommandLine::kRun: return true;
        case ParsedCommandLine::kHelp: std::fputs(HelpText(), stdout); break;
        case ParsedCommandLine::kVersion: std::printf("%s %s\n", kProgram, ITDB_VERSION); break;
        case ParsedCommandLine::kUsageError: outcome.UsageError(parsed.error); return false;
    }
    // The help or the version was the last thing written: errno is its
    // write's.
    outcome.NoteLastWrite();
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    // A file-size limit then fails the write that meets it ("File too
    // large"), as any other write error, instead of killing the program
    // with a file cut where it stopped.
    std::signal(SIGXFSZ, SIG_IGN);
    Outcome outcome;
    Options options;
    if (!Parse(argc, argv, &options, outcome)) return outcome.Finish();
    HandleInterruptions();
    itdb::NameTemporariesFor(itdb::TemporaryOwner::kCli);
    try {
        if (const std::optional<Request> request = CheckRequest(options, outcome))
            RunRequest(options, *request, outcome);
    } catch (const std::bad_alloc &) {
        // Anywhere in the CLI's own work (the copies' names, the paths):
        // the writers under way were abandoned on the way here, so every
        // file is as it was or complete. One line, never an abort.
        itdb::RemoveNamedTemporaries();
        std::fflush(stdout);
        static const char kLine[] = "itdb2m3u: out of memory\n";
        (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
        _exit(1);
    }
    return outcome.Finish();
}

// itdb2m3u: the command-line host. It provides the host services the
// library imports, opens a database, and lists or exports it.
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <string>

#include "failure_reason.h"
#include "itunesdb.h"
#include "mount_point.h"
#include "options.h"

using namespace itdb2m3u;

namespace {

// Says why the database at path could not be read. Returns whether the
// file looked like a database, so that what the library kept is a part of it.
bool ReportReadFailure(const char *path) {
    const std::string reason = FindFailureReason(path);
    if (reason.empty()) {
        std::fprintf(stderr, "%s: cannot read database '%s': damaged (see the line above)\n", kProgram, path);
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
        const std::string file = FindEntry(dir, kPlayCountsFile).value_or(dir + "/" + kPlayCountsFile);
        std::fprintf(stderr, "%s: merged %lu play counts from %s\n", kProgram, report.play_counts, file.c_str());
    }
    for (const ItdbPlaylist *p = report.pFirstOnTheGo; p; p = p->pNext)
        std::fprintf(stderr, "%s: read On-The-Go playlist %s (%lu tracks)\n", kProgram,
                     p->strings.szTitle ? p->strings.szTitle : "", static_cast<unsigned long>(p->header.item_count));
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (const auto done = ParseOptions(argc, argv, &options)) return *done;

    std::string database = options.database;
    std::string mount;
    const char *prefix = options.prefix;
    struct stat st;
    if (stat(options.database, &st) == 0 && S_ISDIR(st.st_mode)) {
        const MountedDatabase mounted = FindMountedDatabase(options.database);
        if (!mounted.found) {
            std::fprintf(stderr, "%s: no database under '%s' (looked for %s and %s)\n", kProgram,
                         mounted.mount.empty() ? options.database : mounted.mount.c_str(), kCompressedDatabase,
                         kPlainDatabase);
            return 1;
        }
        database = mounted.path;
        // Every exported path then names the file on the mounted player.
        mount = mounted.mount;
        if (!prefix) prefix = mount.c_str();
        if (options.level >= 1) std::fprintf(stderr, "%s: reading %s\n", kProgram, database.c_str());
    }

    openlog(kProgram, LOG_PERROR | LOG_PID, LOG_USER);
    g_fDebug = options.trace ? 1 : 0;
    g_print_result = options.level;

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
    if (OpeniTunesDBEx(database.c_str(), &db, &open) != 0) {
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
        if (options.outdir && SaveiTunesDB(&db, options.outdir, prefix) != 0) {
            std::fprintf(stderr, "%s: export to '%s' failed\n", kProgram, options.outdir);
            failed = true;
        }
        if (failed) status = 1;
        if (partial && !failed && (options.list || options.outdir)) {
            std::fflush(stdout);  // the listing before the note on it
            std::fprintf(stderr, "%s: the database is damaged; wrote what was read before the damage\n", kProgram);
        }
    }
    if (CloseiTunesDB(&db) != 0) {
        std::fprintf(stderr, "%s: closing the database failed\n", kProgram);
        status = 1;
    }
    std::fflush(stdout);
    closelog();
    return status;
}

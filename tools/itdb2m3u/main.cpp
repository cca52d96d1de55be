// itdb2m3u: the command-line host. It provides the host services the
// library imports, opens a database, and lists or exports it.
#include <getopt.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "itunesdb.h"

namespace {

constexpr const char *kProgram = "itdb2m3u";

constexpr const char *kUsage =
    "Usage: itdb2m3u [-p PREFIX] [-v LEVEL] [-L] [-t] DATABASE [OUTDIR]\n"
    "Read an iTunesDB file; with OUTDIR, write tracks.m3u and one .m3u file\n"
    "per named playlist into OUTDIR (made if missing).\n"
    "\n"
    "  -p, --prefix PREFIX   put PREFIX in front of every track's path\n"
    "  -v, --verbose LEVEL   verbosity of the listing and progress lines (default 1)\n"
    "  -L, --list            print a listing of the database on standard output\n"
    "  -t, --trace           print a trace of the parse on standard output\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the library reports a failure,\n"
    "2 for a usage error.\n";

void UsageError(const char *message) {
    if (message) std::fprintf(stderr, "%s: %s\n", kProgram, message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
}

bool ParseLevel(const char *text, int *level) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    *level = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    enum { kVersionOption = 256 };
    static const option kOptions[] = {
        {"prefix", required_argument, nullptr, 'p'},
        {"verbose", required_argument, nullptr, 'v'},
        {"list", no_argument, nullptr, 'L'},
        {"trace", no_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };

    const char *prefix = nullptr;
    int level = 1;
    bool list = false;
    bool trace = false;
    int opt;
    opterr = 0;  // our own messages, prefixed with the program's name
    while ((opt = getopt_long(argc, argv, ":p:v:Lth", kOptions, nullptr)) != -1) {
        switch (opt) {
            case 'p': prefix = optarg; break;
            case 'v':
                if (!ParseLevel(optarg, &level)) {
                    std::fprintf(stderr, "%s: invalid verbosity level '%s'\n", kProgram, optarg);
                    UsageError(nullptr);
                    return 2;
                }
                break;
            case 'L': list = true; break;
            case 't': trace = true; break;
            case 'h': std::fputs(kUsage, stdout); return 0;
            case kVersionOption: std::printf("%s %s\n", kProgram, ITDB_VERSION); return 0;
            case ':':
                std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", kProgram, optopt);
                UsageError(nullptr);
                return 2;
            default:
                if (optopt)
                    std::fprintf(stderr, "%s: invalid option -- '%c'\n", kProgram, optopt);
                else
                    std::fprintf(stderr, "%s: unrecognized option '%s'\n", kProgram, argv[optind - 1]);
                UsageError(nullptr);
                return 2;
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2) {
        UsageError(operands < 1 ? "missing DATABASE" : "too many operands");
        return 2;
    }
    const char *database = argv[optind];
    const char *outdir = operands == 2 ? argv[optind + 1] : nullptr;

    openlog(kProgram, LOG_PERROR | LOG_PID, LOG_USER);
    g_fDebug = trace ? 1 : 0;
    g_print_result = level;

    int status = 0;
    ItdbDatabase db{};
    if (OpeniTunesDB(database, &db) != 0) {
        std::fprintf(stderr, "%s: cannot read database '%s'\n", kProgram, database);
        status = 1;
    } else {
        if (list && DumpiTunesDB(&db, nullptr) != 0) {
            std::fprintf(stderr, "%s: listing failed\n", kProgram);
            status = 1;
        }
        if (outdir && SaveiTunesDB(&db, outdir, prefix) != 0) {
            std::fprintf(stderr, "%s: export to '%s' failed\n", kProgram, outdir);
            status = 1;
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

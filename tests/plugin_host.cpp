// Loads the built plug-in with dlopen, as a media server would, finds the
// names of its ABI and runs it on a database through them.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "itunesdb.h"

// Takes the plug-in through load, symbol lookup, version check, open, close and unload, and
// returns 0 only when each checked step went well. The lookups come first, so a missing name is
// reported before any function is called. Wrong usage returns 2, other failures 1.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY DATABASE\n", argv[0]);
        return 2;
    }
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not a later call.
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    const char *names[] = {"OpeniTunesDB",   "CloseiTunesDB", "DumpiTunesDB",   "SaveiTunesDB",  "g_fDebug",
                           "g_print_result", "phItemSet",     "OpeniTunesDBEx", "SaveiTunesDBEx"};
    constexpr int kNames = sizeof names / sizeof names[0];
    void *symbols[kNames];
    for (int i = 0; i < kNames; ++i) {
        symbols[i] = dlsym(lib, names[i]);
        if (!symbols[i]) {
            std::fprintf(stderr, "missing symbol %s\n", names[i]);
            return 1;
        }
    }
    // The numbers are positions in names, so reordering that list means changing them too.
    auto open = reinterpret_cast<int (*)(const char *, ItdbDatabase *)>(symbols[0]);
    auto close = reinterpret_cast<int (*)(ItdbDatabase *)>(symbols[1]);
    // phItemSet is a variable: dlsym gives its address, and *index reads its current value, set
    // after open and null after close.
    auto index = static_cast<void **>(symbols[6]);

    // The plug-in loaded is the one this header describes.
    auto version = reinterpret_cast<const char *(*)(void)>(dlvsym(lib, "ItdbVersion", "ITUNESDB_0.4"));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%d.%d", ITUNESDB_VERSION_MAJOR, ITUNESDB_VERSION_MINOR,
                  ITUNESDB_VERSION_PATCH);
    if (!version || std::strcmp(version(), expected) != 0) {
        std::fprintf(stderr, "ItdbVersion@ITUNESDB_0.4 missing or not %s\n", expected);
        return 1;
    }

    ItdbDatabase db{};
    if (open(argv[2], &db) != 0 || !db.pFirstTrack || !*index) {
        std::fprintf(stderr, "open through the plug-in failed\n");
        return 1;
    }
    if (close(&db) != 0 || db.pFirstTrack || db.pFirstPlaylist || *index) {
        std::fprintf(stderr, "close through the plug-in failed\n");
        return 1;
    }
    dlclose(lib);
    std::puts("plug-in ok");
    return 0;
}

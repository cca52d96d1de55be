// Writes a benchmark workload database to a file, for runs of the CLI or a
// profiler on the same bytes the benchmarks read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/workload.h"

namespace {

void Usage(const char *program) {
    std::fprintf(stderr, "usage: %s [--seed N] [--tracks-only] TRACKS OUTPUT\n", program);
}

// Takes text only if all of it is a decimal number up to max, and leaves out alone otherwise:
// "12x" stops at the x and is refused, as is an empty text.
bool ParseNumber(const char *text, unsigned long long max, unsigned long long &out) {
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long long seed = 1;
    bool tracksOnly = false;
    int i = 1;
    // Options come before the two positional arguments; a --seed with no value after it falls
    // through to the usage message.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--tracks-only") == 0) {
            tracksOnly = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], ~0ull, seed)) {
                Usage(argv[0]);
                return 2;
            }
        } else {
            Usage(argv[0]);
            return 2;
        }
    }
    unsigned long long tracks = 0;
    // The limit on tracks also keeps the cast to 32 bits below from losing anything.
    if (argc - i != 2 || !ParseNumber(argv[i], 10'000'000, tracks)) {
        Usage(argv[0]);
        return 2;
    }
    itdb::test::WorkloadShape shape = itdb::test::ShapeForTracks(static_cast<std::uint32_t>(tracks), seed);
    shape.withPlaylists = !tracksOnly;
    try {
        // A failed build or write exits with 1, a wrong command line with 2.
        itdb::test::BuildWorkload(shape).WriteTo(argv[i + 1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

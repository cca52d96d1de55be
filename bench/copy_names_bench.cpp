// The copies' naming on the names that make the most work: every track of
// one artist and album, with titles that come in pairs and share their
// first 190 bytes ("x" * 188, "é"), each pair its own six digits after
// them, so that the second of each pair takes " (2)", " (3)", ... with its
// title cut to the same stem as every other's; or with one title ("Intro")
// for all. The time per track should not grow with the tracks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "copy_names.h"
#include "copy_names_bench.h"

namespace itdb::bench {
namespace {

struct Titles {
    std::vector<std::string> texts;
    std::vector<ItdbTrack> records;
    std::vector<const ItdbTrack *> tracks;
};

Titles Make(std::size_t count, bool sharedPrefix) {
    Titles t;
    t.texts.reserve(count);
    t.records.resize(count);
    static char artist[] = "The Band";
    static char album[] = "Live \xC3\x89t\xC3\xA9";
    static char path[] = "/iPod_Control/Music/F00/ABCD.mp3";
    const std::string prefix = std::string(188, 'x') + "\xC3\xA9";
    for (std::size_t i = 0; i < count; ++i) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%06zu", i / 2);
        t.texts.push_back(sharedPrefix ? prefix + digits : std::string("Intro"));
        ItdbTrack &r = t.records[i];
        std::memset(&r, 0, sizeof r);
        r.strings.szTitle = t.texts.back().data();
        r.strings.szArtist = artist;
        r.strings.szAlbum = album;
        r.strings.szPath = path;
    }
    for (const ItdbTrack &r : t.records) t.tracks.push_back(&r);
    return t;
}

// Nanoseconds per track, by benchmark and size, the last repetition's.
std::map<std::string, std::map<std::size_t, double>> g_perTrack;

void Name(benchmark::State &state, bool sharedPrefix, const char *name) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Titles titles = Make(count, sharedPrefix);
    const itdb2m3u::Layout layout;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> names = itdb2m3u::CopyNames(titles.tracks, layout);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(names.data());
        state.SetIterationTime(seconds);
        g_perTrack[name][count] = seconds * 1e9 / static_cast<double>(count);
    }
}

void BM_CopyNamesSharedPrefix(benchmark::State &state) { Name(state, true, "CopyNamesSharedPrefix"); }
void BM_CopyNamesOneTitle(benchmark::State &state) { Name(state, false, "CopyNamesOneTitle"); }

}  // namespace

void RegisterCopyNamesBenchmarks() {
    using Benchmark = void (*)(benchmark::State &);
    const std::pair<const char *, Benchmark> benchmarks[] = {{"CopyNamesSharedPrefix", BM_CopyNamesSharedPrefix},
                                                             {"CopyNamesOneTitle", BM_CopyNamesOneTitle}};
    for (const auto &[name, fn] : benchmarks)
        benchmark::RegisterBenchmark(name, fn)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(
            benchmark::kMillisecond);
}

void PrintCopyNamesSummary() {
    for (const auto &[name, bySize] : g_perTrack) {
        std::printf("%s per track:", name.c_str());
        for (const auto &[count, ns] : bySize) std::printf(" %zu tracks %.0f ns", count, ns);
        std::printf("\n");
    }
}

}  // namespace itdb::bench

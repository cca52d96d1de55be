// The two UTF-16LE to UTF-8 converters side by side on every track text of
// a 10,000-track workload, each called as the string store calls it: one
// text at a time into a slot-sized scratch area.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/little_endian.h"
#include "converter_bench.h"
#include "measure.h"
#include "support/workload.h"
#include "text/utf16_decoder.h"

namespace itdb::bench {
namespace {

struct Text {
    std::vector<std::uint8_t> bytes;
    std::size_t capacity;  // the slot's size less one
};

// The texts are built on the first call and kept for the whole process, so both converters get
// identical input. MeasureTexts calls this before its loop, which keeps the building out of the
// timed part.
const std::vector<Text> &TrackTexts() {
    static const std::vector<Text> texts = [] {
        std::vector<Text> out;
        const test::ChunkBuilder b = test::BuildWorkload(test::ShapeForTracks(10'000, 3));
        const std::vector<std::uint8_t> &file = b.Bytes();
        std::size_t offset = 0;
        while (file.size() - offset >= 16) {
            const std::uint8_t *chunk = file.data() + offset;
            const bool isString = chunk[2] == 'o' && chunk[3] == 'd';
            const std::uint32_t step = LoadLE32(chunk + (isString ? 8 : 4));
            // Holding step to the bytes that remain also keeps offset within the file, so the
            // unsigned subtraction in the loop condition cannot wrap.
            if (step < 16 || step > file.size() - offset) break;
            const std::uint32_t type = isString ? LoadLE32(chunk + 12) : 0;
            if (isString && type >= 1 && type <= 22 && step > 40) {
                // At most 1024 bytes are kept: a step of 100 gives 60 bytes, or 30 UTF-16 units,
                // and a step of 5000 gives 1024. Those 512 units take at most 1536 bytes of UTF-8,
                // which fits in 4095 but can exceed 254, so some conversions may stop at a full
                // output.
                const std::size_t n = std::min<std::size_t>(step - 40, 1024);
                out.push_back({{chunk + 40, chunk + 40 + n}, type == 2 ? 4095u : 254u});
            }
            offset += step;
        }
        return out;
    }();
    return texts;
}

double g_nsPerText[2] = {0, 0};  // iconv, own

// Times convertAll over every text, per iteration, by the wall clock.
template <typename ConvertAll>
void MeasureTexts(benchmark::State &state, int which, ConvertAll convertAll) {
    const std::vector<Text> &texts = TrackTexts();
    double total = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        convertAll(texts);
        const double seconds = watch.Seconds();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Two seconds over 100 iterations of 20,000 texts come to 1000 ns per text. Each run
    // overwrites the figure of the one before, so the summary shows the last.
    g_nsPerText[which] = total * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(texts.size());
    state.counters["ns/text"] = g_nsPerText[which];
}

void BM_ConvertIconv(benchmark::State &state) {
    const iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    // Returning here leaves the iconv figure at zero if no earlier run set it, and the summary
    // line is then not printed.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no UTF-16LE converter");
        return;
    }
    char out[4096];
    MeasureTexts(state, 0, [&](const std::vector<Text> &texts) {
        for (const Text &t : texts) {
            // This call resets the conversion state, so a text that stopped early cannot affect
            // the next. The pointers and counts below are set anew for each text because iconv
            // advances them.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char *in = const_cast<char *>(reinterpret_cast<const char *>(t.bytes.data()));
            std::size_t inLeft = t.bytes.size();
            char *o = out;
            std::size_t outLeft = t.capacity;
            iconv(cd, &in, &inLeft, &o, &outLeft);
            benchmark::DoNotOptimize(outLeft);
        }
        benchmark::ClobberMemory();
    });
    iconv_close(cd);
}

void BM_ConvertOwn(benchmark::State &state) {
    char out[4096];
    MeasureTexts(state, 1, [&](const std::vector<Text> &texts) {
        for (const Text &t : texts)
            benchmark::DoNotOptimize(DecodeUtf16ToUtf8(t.bytes.data(), t.bytes.size(), out, t.capacity));
        benchmark::ClobberMemory();
    });
}

}  // namespace

void RegisterConverterBenchmarks() {
    // The manual time is what MeasureTexts reports through SetIterationTime; without this setting
    // the benchmark library would go by its own clock.
    benchmark::RegisterBenchmark("ConvertIconv", BM_ConvertIconv)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ConvertOwn", BM_ConvertOwn)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void PrintConverterSummary() {
    // A zero means that converter has no figure, and the test also guards the division. The ratio
    // is iconv over own: 300 ns against 100 ns prints 3.0x.
    if (g_nsPerText[0] > 0 && g_nsPerText[1] > 0)
        std::printf("UTF-16LE to UTF-8 per text: iconv %.1f ns, own decoder %.1f ns (%.1fx)\n", g_nsPerText[0],
                    g_nsPerText[1], g_nsPerText[0] / g_nsPerText[1]);
}

}  // namespace itdb::bench

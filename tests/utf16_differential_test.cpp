// The library's own UTF-16LE decoder, and both ways the store converts a
// text, against the C library's iconv (given the text with each unpaired
// surrogate replaced by U+FFFD, which iconv refuses rather than replaces):
// the same bytes and the same stopping point for every code unit, every
// surrogate pair, every text of the sample, real and generated databases,
// and random mixes, at every capacity that cuts a character. Then each way with every kind of
// character at every place of texts of every length up to past the fifth
// step, each text ending where a read past it faults.
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "gtest/gtest.h"
#include "support/guarded_bytes.h"
#include "support/test_support.h"
#include "support/workload.h"
#include "text/utf16_decoder.h"

namespace itdb::test {
namespace {

constexpr bool IsHigh(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLow(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// input with each surrogate that is not half of a pair replaced by U+FFFD;
// an odd last byte stays.
std::vector<std::uint8_t> UnpairedReplaced(const std::vector<std::uint8_t> &input) {
    std::vector<std::uint8_t> out(input);
    const std::size_t units = input.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = LoadLE16(input.data() + 2 * i);
        if (IsHigh(u) && i + 1 < units && IsLow(LoadLE16(input.data() + 2 * i + 2))) {
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            out[2 * i] = 0xFD;
            out[2 * i + 1] = 0xFF;
        }
    }
    return out;
}

// iconv as the string store used it: one converter, reset before each text.
class IconvReference {
public:
    IconvReference() : cd_(iconv_open("UTF-8", "UTF-16LE")) {}
    ~IconvReference() {
        if (Ready()) iconv_close(cd_);
    }
    IconvReference(const IconvReference &) = delete;
    IconvReference &operator=(const IconvReference &) = delete;
    bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(const std::vector<std::uint8_t> &given, std::size_t capacity) {
        const std::vector<std::uint8_t> input = UnpairedReplaced(given);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(capacity, '\0');
        char *in = const_cast<char *>(reinterpret_cast<const char *>(input.data()));
        std::size_t inLeft = input.size();
        char *o = out.data();
        std::size_t outLeft = capacity;
        if (inLeft) iconv(cd_, &in, &inLeft, &o, &outLeft);
        out.resize(capacity - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

std::string Decode(const std::vector<std::uint8_t> &input, std::size_t capacity) {
    std::string out(capacity, '\0');
    out.resize(DecodeUtf16ToUtf8(input.data(), input.size(), out.data(), capacity));
    return out;
}

// The ways the store converts a text's units: the plain loop, and eight
// units a step where the processor has SSSE3.
struct Way {
    const char *name;
    Converted (*convert)(const std::uint8_t *, std::size_t, char *, std::size_t);
};

std::vector<Way> Ways() {
    std::vector<Way> ways = {{"plain", ConvertUnitsPlain}};
#if defined(ITDB_HAVE_SSSE3_CONVERTER)
    if (ProcessorHasSsse3()) ways.push_back({"SSSE3", ConvertUnitsSsse3});
#endif
    return ways;
}

// input's whole units converted by way as the store hands them over: 16
// bytes of a chunk before them, an allocation that ends with them, room for
// the slack after the output.
std::string ConvertWith(const Way &way, const std::vector<std::uint8_t> &input, std::size_t capacity) {
    const std::size_t whole = input.size() & ~std::size_t{1};
    const auto chunk = std::make_unique<std::uint8_t[]>(16 + whole);
    std::memset(chunk.get(), 0xFF, 16);
    std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(whole), chunk.get() + 16);
    std::string out(capacity + kConvertSlack, '\0');
    out.resize(way.convert(chunk.get() + 16, whole / 2, out.data(), capacity).bytes);
    return out;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t> &units) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t u : units) {
        b.push_back(static_cast<std::uint8_t>(u & 0xFF));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
}

class Utf16Differential : public testing::Test {
protected:
    void SetUp() override {
        if (!iconv_.Ready()) GTEST_SKIP() << "the C library has no UTF-16LE converter";
    }

    // Compares at the slot caps and at every capacity up to the whole
    // output; returns false at the first difference (reported).
    bool Same(const std::vector<std::uint8_t> &input) {
        const std::string whole = iconv_.Convert(input, 4 * input.size() + 8);
        for (std::size_t capacity : {std::size_t{254}, std::size_t{4095}, whole.size() + 8}) {
            if (!SameAt(input, capacity)) return false;
        }
        const std::size_t every = whole.size() <= 200 ? whole.size() : 0;
        for (std::size_t capacity = 0; capacity <= every; ++capacity) {
            if (!SameAt(input, capacity)) return false;
        }
        return true;
    }

    // The decoder and each way of the store against iconv.
    bool SameAt(const std::vector<std::uint8_t> &input, std::size_t capacity) {
        const std::string expected = iconv_.Convert(input, capacity);
        const std::string actual = Decode(input, capacity);
        if (expected != actual) return Differ(input, capacity, expected, actual, "the decoder");
        for (const Way &way : ways_) {
            const std::string converted = ConvertWith(way, input, capacity);
            if (expected != converted) return Differ(input, capacity, expected, converted, way.name);
        }
        return true;
    }

    bool Differ(const std::vector<std::uint8_t> &input, std::size_t capacity, const std::string &expected,
                const std::string &actual, const char *who) {
        ADD_FAILURE() << "input of " << input.size() << " bytes, first unit 0x" << std::hex
                      << (input.size() >= 2 ? LoadLE16(input.data()) : 0u) << std::dec << ", capacity " << capacity
                      << ": iconv wrote " << expected.size() << " bytes, " << who << " " << actual.size();
        return false;
    }

    // Every mhod text of a database, as the store reads it: at most the
    // first 1024 bytes after offset 40.
    void CompareTextsOf(const std::vector<std::uint8_t> &file, std::size_t &texts) {
        std::size_t offset = 0;
        while (file.size() - offset >= 16) {
            const std::uint8_t *chunk = file.data() + offset;
            const bool isString = chunk[2] == 'o' && chunk[3] == 'd';
            const std::uint32_t step = LoadLE32(chunk + (isString ? 8 : 4));
            ASSERT_GE(step, 16u);
            ASSERT_LE(step, file.size() - offset);
            if (isString && step > 40) {
                const std::size_t n = std::min<std::size_t>(step - 40, 1024);
                const std::vector<std::uint8_t> text(chunk + 40, chunk + 40 + n);
                ASSERT_TRUE(Same(text)) << "mhod at 0x" << std::hex << offset;
                ++texts;
            }
            offset += step;
        }
    }

    IconvReference iconv_;
    const std::vector<Way> ways_ = Ways();
};

TEST_F(Utf16Differential, EveryCodeUnitAloneAndAfterText) {
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        ASSERT_TRUE(Same(Bytes({u}))) << "unit " << u;
        ASSERT_TRUE(SameAt(Bytes({'a', 'b', 'c', u, 'd'}), 5)) << "unit " << u;
    }
}

TEST_F(Utf16Differential, EverySurrogatePairAndEveryWayAPairBreaks) {
    for (std::uint32_t high = 0xD800; high <= 0xDBFF; ++high) {
        for (std::uint32_t low = 0xDC00; low <= 0xDFFF; ++low) {
            const std::vector<std::uint8_t> pair = Bytes({'x', high, low, 'y'});
            ASSERT_TRUE(SameAt(pair, 16)) << high << " " << low;
        }
        // Cut by the capacity, by the end of the input, and broken by a
        // unit that is not a low surrogate.
        ASSERT_TRUE(Same(Bytes({'x', high, 0xDC00 + (high & 0x3FF)})));
        ASSERT_TRUE(Same(Bytes({'x', high})));
        for (std::uint32_t next : {0x0u, 0x41u, 0x7FFu, 0xD800u, 0xDBFFu, 0xE000u, 0xFFFFu})
            ASSERT_TRUE(Same(Bytes({'x', high, next, 'y'}))) << high << " " << next;
    }
    // A low surrogate first, and an odd byte at the end.
    ASSERT_TRUE(Same(Bytes({0xDC00, 'a'})));
    ASSERT_TRUE(Same({0x61, 0x00, 0x62}));
}

TEST_F(Utf16Differential, EveryTextOfTheSampleAndTheRealDatabases) {
    std::vector<std::string> paths = {ITDB_SAMPLE_DATABASE};
    for (const char *name : {"desktop-1172tracks.itdb", "small-2tracks.itdb"}) {
        const std::string path = RealDatabase(name);
        if (path.empty()) {
            std::printf("real database %s not found; compared the others\n", name);
        } else {
            paths.push_back(path);
        }
    }
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        const std::string raw = ReadFile(path);
        const std::vector<std::uint8_t> file(raw.begin(), raw.end());
        std::size_t texts = 0;
        CompareTextsOf(file, texts);
        EXPECT_GT(texts, 0u);
    }
}

TEST_F(Utf16Differential, EveryTextOfAGeneratedLibrary) {
    WorkloadShape shape = ShapeForTracks(2000, 7);
    std::size_t texts = 0;
    CompareTextsOf(BuildWorkload(shape).Bytes(), texts);
    EXPECT_GT(texts, 16000u);
}

TEST_F(Utf16Differential, RandomMixesOfEveryKindOfUnit) {
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    };
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint32_t> units;
        const std::uint32_t length = next() % 40;
        for (std::uint32_t i = 0; i < length; ++i) {
            switch (next() % 6) {
                case 0: units.push_back(0x20 + next() % 0x5F); break;
                case 1: units.push_back(0x80 + next() % 0x780); break;
                case 2: units.push_back(0x800 + next() % 0xD000); break;
                case 3: units.push_back(0xE000 + next() % 0x2000); break;
                case 4:
                    units.push_back(0xD800 + next() % 0x400);
                    units.push_back(0xDC00 + next() % 0x400);
                    break;
                default: units.push_back(0xD800 + next() % 0x800); break;
            }
        }
        ASSERT_TRUE(Same(Bytes(units))) << "round " << round;
    }
}

// One character of each kind the steps treat apart: ASCII, two bytes at
// both ends, three bytes at both ends, a surrogate pair, a lone high and a
// lone low surrogate.
const std::vector<std::vector<std::uint32_t>> kCharacters = {
    {0x7F}, {0x80}, {0x7FF}, {0x800}, {0xFFFF}, {0xD83D, 0xDE00}, {0xD83D}, {0xDE00},
};

TEST(Utf16Ways, EveryKindOfCharacterAtEveryPlaceOfEveryLength) {
    for (const Way &way : Ways()) {
        for (std::size_t n = 1; n <= 41; ++n) {
            for (std::size_t k = 0; k < n; ++k) {
                for (const std::vector<std::uint32_t> &character : kCharacters) {
                    // ASCII around the character, each unit unlike its neighbours.
                    std::vector<std::uint32_t> units;
                    for (std::size_t i = 0; i < n; ++i)
                        units.push_back('!' + static_cast<std::uint32_t>((i * 7 + n) % 90));
                    units.erase(units.begin() + static_cast<std::ptrdiff_t>(k));
                    units.insert(units.begin() + static_cast<std::ptrdiff_t>(k), character.begin(), character.end());
                    if (units.size() > n) units.pop_back();
                    const std::vector<std::uint8_t> text = Bytes(units);
                    // Sixteen bytes of the chunk before the text, none of them
                    // ASCII; the text ends where a read past it faults.
                    std::vector<std::uint8_t> chunk(16 + text.size(), 0xD8);
                    std::copy(text.begin(), text.end(), chunk.begin() + 16);
                    const GuardedBytes guarded(chunk);
                    const std::string whole = Decode(text, 3 * n);
                    // The whole text, and every capacity around the character.
                    std::vector<std::size_t> capacities = {3 * n, whole.size()};
                    const std::size_t before =
                        Decode(
                            std::vector<std::uint8_t>(text.begin(), text.begin() + 2 * static_cast<std::ptrdiff_t>(k)),
                            3 * n)
                            .size();
                    for (std::size_t c = before; c <= before + 4; ++c) capacities.push_back(c);
                    for (std::size_t capacity : capacities) {
                        SCOPED_TRACE(std::string(way.name) + ", length " + std::to_string(n) + ", place " +
                                     std::to_string(k) + ", character 0x" + std::to_string(character[0]) +
                                     ", capacity " + std::to_string(capacity));
                        // What is written past the result stays within the slack.
                        std::string out(capacity + kConvertSlack + 8, '\x5A');
                        const Converted c = way.convert(guarded.Data() + 16, units.size(), out.data(), capacity);
                        ASSERT_EQ(out.substr(0, c.bytes), Decode(text, capacity));
                        ASSERT_LE(c.bytes, capacity);
                        const std::size_t untouched = std::min(out.size(), c.bytes + kConvertSlack);
                        ASSERT_EQ(out.substr(untouched), std::string(out.size() - untouched, '\x5A'));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace itdb::test

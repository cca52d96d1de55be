#include "text/utf16_decoder.h"

#include "common/little_endian.h"

#if defined(ITDB_HAVE_SSSE3_CONVERTER)
#include <tmmintrin.h>
#endif

namespace itdb {
namespace {

constexpr std::uint32_t kHighFirst = 0xD800;
constexpr std::uint32_t kLowFirst = 0xDC00;
constexpr std::uint32_t kLowLast = 0xDFFF;

constexpr bool IsLowSurrogate(std::uint32_t unit) { return unit >= kLowFirst && unit <= kLowLast; }

// Four code units at a time while they are ASCII and fit: most texts in
// real databases are.
bool FourAscii(const std::uint8_t *in, std::uint64_t &units) {
    units = LoadLE64(in);
    return FourUnitsAscii(units);
}

// Decodes the character at unit i into out at o and moves both past it;
// false, with nothing written, where decoding stops.
inline bool DecodeOne(const std::uint8_t *text, std::size_t units, std::size_t &i, char *out, std::size_t &o,
                      std::size_t capacity) {
    const std::uint32_t u = LoadLE16(text + 2 * i);
    if (u < 0x80) {
        if (o + 1 > capacity) return false;
        out[o++] = static_cast<char>(u);
        i += 1;
    } else if (u < 0x800) {
        if (o + 2 > capacity) return false;
        out[o++] = static_cast<char>(0xC0 | (u >> 6));
        out[o++] = static_cast<char>(0x80 | (u & 0x3F));
        i += 1;
    } else if (u < kHighFirst || u > kLowLast) {
        if (o + 3 > capacity) return false;
        out[o++] = static_cast<char>(0xE0 | (u >> 12));
        out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[o++] = static_cast<char>(0x80 | (u & 0x3F));
        i += 1;
    } else if (u >= kLowFirst || i + 1 >= units || !IsLowSurrogate(LoadLE16(text + 2 * (i + 1)))) {
        // A surrogate without its partner (a lone low one, a high one not
        // followed by a low one) is no character: it stands for one that
        // was lost, and the text goes on after it.
        if (o + 3 > capacity) return false;
        out[o++] = static_cast<char>(0xEF);
        out[o++] = static_cast<char>(0xBF);
        out[o++] = static_cast<char>(0xBD);
        i += 1;
    } else {
        // A high surrogate directly followed by a low one.
        const std::uint32_t low = LoadLE16(text + 2 * (i + 1));
        if (o + 4 > capacity) return false;
        const std::uint32_t c = 0x10000 + ((u - kHighFirst) << 10) + (low - kLowFirst);
        out[o++] = static_cast<char>(0xF0 | (c >> 18));
        out[o++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[o++] = static_cast<char>(0x80 | (c & 0x3F));
        i += 2;
    }
    return true;
}

}  // namespace

Converted ConvertUnitsPlain(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < units) {
        std::uint64_t four;
        if (i + 4 <= units && o + 4 <= capacity && FourAscii(text + 2 * i, four)) {
            out[o] = static_cast<char>(four);
            out[o + 1] = static_cast<char>(four >> 16);
            out[o + 2] = static_cast<char>(four >> 32);
            out[o + 3] = static_cast<char>(four >> 48);
            o += 4;
            i += 4;
            continue;
        }
        if (!DecodeOne(text, units, i, out, o, capacity)) break;
    }
    return {o, i};
}

std::size_t DecodeUtf16ToUtf8(const std::uint8_t *input, std::size_t inputLength, char *output, std::size_t capacity) {
    return ConvertUnitsPlain(input, inputLength / 2, output, capacity).bytes;
}

#if defined(ITDB_HAVE_SSSE3_CONVERTER)
namespace {

// Eight units a step. A step of all ASCII packs to eight bytes; one of
// units below U+0800 gives each unit a lead and a trail byte and keeps the
// trail bytes of the non-ASCII units through a shuffle picked by their
// mask; any other step but one with a surrogate goes as two halves of four
// units, each unit one to three bytes in a 32-bit lane, compacted the same
// way. Surrogates go unit by unit. A text's last step of fewer than eight
// units reads the sixteen bytes that end it, the units done already shifted
// out and zero units shifted in (one zero byte each, dropped from the count).

// Shuffles that keep, in order, the bytes a step's mask selects.
struct ShuffleTable {
    std::uint8_t control[256][16];
    std::uint8_t length[256];
};

// Units below U+0800: row m keeps the lead byte of each unit and the trail
// byte of unit k where bit k of m is set.
constexpr ShuffleTable MakeTwoByteTable() {
    ShuffleTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned n = 0;
        for (unsigned k = 0; k < 8; ++k) {
            t.control[m][n++] = static_cast<std::uint8_t>(2 * k);
            if ((m >> k) & 1) t.control[m][n++] = static_cast<std::uint8_t>(2 * k + 1);
        }
        t.length[m] = static_cast<std::uint8_t>(n);
        for (; n < 16; ++n) t.control[m][n] = 0x80;
    }
    return t;
}

// Four units in 32-bit lanes: row (three << 4 | wide) keeps byte 0 of each
// lane, byte 1 of the lanes in wide (two or three bytes) and byte 2 of
// those in three.
constexpr ShuffleTable MakeHalfTable() {
    ShuffleTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        const unsigned wide = m & 0xF;
        const unsigned three = m >> 4;
        unsigned n = 0;
        for (unsigned k = 0; k < 4; ++k) {
            t.control[m][n++] = static_cast<std::uint8_t>(4 * k);
            if ((wide >> k) & 1) t.control[m][n++] = static_cast<std::uint8_t>(4 * k + 1);
            if ((three >> k) & 1) t.control[m][n++] = static_cast<std::uint8_t>(4 * k + 2);
        }
        t.length[m] = static_cast<std::uint8_t>(n);
        for (; n < 16; ++n) t.control[m][n] = 0x80;
    }
    return t;
}

alignas(16) constexpr ShuffleTable kTwoByteTable = MakeTwoByteTable();
alignas(16) constexpr ShuffleTable kHalfTable = MakeHalfTable();

// Loaded from offset s: byte j of a vector moves to byte j - s, zeros come
// in behind.
alignas(16) constexpr std::uint8_t kShiftDown[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                                     11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// A step of take units begins at least 3 * take bytes before the capacity.
// Its farthest store, the second half's, begins at most 12 bytes into the
// step (3 + 3 + 3 + 3), or 3 * take + 4 - take when zero units were shifted
// into the first half: 16 bytes from there end at most 19 bytes past the
// capacity. Past the result, that store ends at most 16 - 4 bytes past it
// (the second half makes 4 bytes or more), and 7 more when zero units were
// shifted in (one byte each, not counted).
static_assert(3 + 16 <= kConvertSlack && 16 - 4 + 7 <= kConvertSlack, "stores end within the slack");

}  // namespace

__attribute__((target("ssse3"))) Converted ConvertUnitsSsse3(const std::uint8_t *text, std::size_t units, char *out,
                                                             std::size_t capacity) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(kNonAsciiUnitBits));
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(kHighFirst));
    auto load = [](const void *p) __attribute__((target("ssse3"))) {
        return _mm_loadu_si128(static_cast<const __m128i *>(p));
    };
    std::size_t i = 0;
    std::size_t o = 0;
    // Every step's characters fit the capacity whole; past that, the loop
    // at the end checks each.
    while (i < units) {
        const std::size_t take = units - i < 8 ? units - i : 8;
        if (o + 3 * take > capacity) break;
        __m128i v;
        if (take == 8) {
            v = load(text + 2 * i);
        } else {
            const std::size_t done = 16 - 2 * take;
            v = _mm_shuffle_epi8(load(text + 2 * units - 16), load(kShiftDown + done));
        }
        const __m128i asciiLanes = _mm_cmpeq_epi16(_mm_and_si128(v, nonAsciiBits), zero);
        if (_mm_movemask_epi8(asciiLanes) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + o), _mm_packus_epi16(v, v));
            o += take;
            i += take;
            continue;
        }
        const __m128i high = _mm_and_si128(v, highBits);
        if (const unsigned surrogates =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogateBits)))) {
            const std::size_t through = i + static_cast<std::size_t>(__builtin_ctz(surrogates)) / 2 + 1;
            while (i < through)
                if (!DecodeOne(text, units, i, out, o, capacity)) return {o, i};
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF) {
            const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x00C0));
            const __m128i trail =
                _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
            const __m128i bytes =
                _mm_or_si128(_mm_and_si128(asciiLanes, v), _mm_andnot_si128(asciiLanes, _mm_or_si128(lead, trail)));
            const unsigned row = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(asciiLanes, zero))) ^ 0xFFu;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                             _mm_shuffle_epi8(bytes, load(kTwoByteTable.control[row])));
            o += kTwoByteTable.length[row] - (8 - take);
            i += take;
            continue;
        }
        const __m128i halves[2] = {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
        const __m128i low6 = _mm_set1_epi32(0x3F);
        const __m128i trailBit = _mm_set1_epi32(0x80);
        std::size_t written = 0;
        for (const __m128i u : halves) {
            const __m128i one = _mm_cmplt_epi32(u, _mm_set1_epi32(0x80));
            const __m128i three = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
            const __m128i last = _mm_or_si128(_mm_and_si128(u, low6), trailBit);
            const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6), trailBit);
            const __m128i two =
                _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(last, 8));
            const __m128i wide3 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                                               _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
            const __m128i several = _mm_or_si128(_mm_and_si128(three, wide3), _mm_andnot_si128(three, two));
            const __m128i bytes = _mm_or_si128(_mm_and_si128(one, u), _mm_andnot_si128(one, several));
            const unsigned row = (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(three))) << 4) |
                                 (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(one))) ^ 0xFu);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + written),
                             _mm_shuffle_epi8(bytes, load(kHalfTable.control[row])));
            written += kHalfTable.length[row];
        }
        o += written - (8 - take);
        i += take;
    }
    while (i < units)
        if (!DecodeOne(text, units, i, out, o, capacity)) break;
    return {o, i};
}

bool ProcessorHasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

namespace {
using Converter = Converted (*)(const std::uint8_t *, std::size_t, char *, std::size_t);
// Chosen once, when the library is loaded.
const Converter kConverter = ProcessorHasSsse3() ? ConvertUnitsSsse3 : ConvertUnitsPlain;
}  // namespace

Converted ConvertUnits(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity) {
    return kConverter(text, units, out, capacity);
}
#else
Converted ConvertUnits(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity) {
    return ConvertUnitsPlain(text, units, out, capacity);
}
#endif

}  // namespace itdb

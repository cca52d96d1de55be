#include "text/utf16_decoder.h"

#include "common/little_endian.h"

namespace itdb {
namespace {

constexpr std::uint32_t kHighFirst = 0xD800;
constexpr std::uint32_t kLowFirst = 0xDC00;
constexpr std::uint32_t kLowLast = 0xDFFF;

// Four code units at a time while they are ASCII and fit: most texts in
// real databases are.
bool FourAscii(const std::uint8_t *in, std::uint64_t &units) {
    units = LoadLE64(in);
    return FourUnitsAscii(units);
}

}  // namespace

std::size_t DecodeUtf16ToUtf8(const std::uint8_t *input, std::size_t inputLength, char *output, std::size_t capacity) {
    const std::size_t units = inputLength / 2;
    std::size_t i = 0;
    std::size_t out = 0;
    while (i < units) {
        std::uint64_t four;
        if (i + 4 <= units && out + 4 <= capacity && FourAscii(input + 2 * i, four)) {
            output[out] = static_cast<char>(four);
            output[out + 1] = static_cast<char>(four >> 16);
            output[out + 2] = static_cast<char>(four >> 32);
            output[out + 3] = static_cast<char>(four >> 48);
            out += 4;
            i += 4;
            continue;
        }
        const std::uint32_t u = LoadLE16(input + 2 * i);
        if (u < 0x80) {
            if (out + 1 > capacity) break;
            output[out++] = static_cast<char>(u);
            i += 1;
        } else if (u < 0x800) {
            if (out + 2 > capacity) break;
            output[out++] = static_cast<char>(0xC0 | (u >> 6));
            output[out++] = static_cast<char>(0x80 | (u & 0x3F));
            i += 1;
        } else if (u < kHighFirst || u > kLowLast) {
            if (out + 3 > capacity) break;
            output[out++] = static_cast<char>(0xE0 | (u >> 12));
            output[out++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            output[out++] = static_cast<char>(0x80 | (u & 0x3F));
            i += 1;
        } else {
            // A surrogate: only a high one directly followed by a low one
            // makes a character.
            if (u >= kLowFirst || i + 1 >= units) break;
            const std::uint32_t low = LoadLE16(input + 2 * (i + 1));
            if (low < kLowFirst || low > kLowLast) break;
            if (out + 4 > capacity) break;
            const std::uint32_t c = 0x10000 + ((u - kHighFirst) << 10) + (low - kLowFirst);
            output[out++] = static_cast<char>(0xF0 | (c >> 18));
            output[out++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            output[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            output[out++] = static_cast<char>(0x80 | (c & 0x3F));
            i += 2;
        }
    }
    return out;
}

}  // namespace itdb

/*
 * Turns a little-endian database image into a big-endian one by reversing its numbers in place,
 * and can pack what follows the header with zlib. SwappedDatabase walks the chunks, reading codes
 * and lengths from the untouched input while it changes a copy, so a reversed length never steers
 * the walk. Tables of offset and width, built from lists of widths, tell SwapFields which header
 * fields to reverse.
 */
#include "support/swapped_database.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/compressed.h"

namespace itdb::test {
namespace {

void Reverse(std::vector<std::uint8_t> &b, std::size_t at, std::size_t width) {
    std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// Checks no bounds: b must hold four bytes from at on.
std::uint32_t Load32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A header's fields from chunk offset 16 on, by width; a run of single
// bytes is written as 1s. Widths 2, 4 and 8 are numbers.
std::vector<std::pair<std::size_t, std::size_t>> Layout(std::initializer_list<std::size_t> widths) {
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::size_t at = 16;
    for (const std::size_t w : widths) {
        fields.emplace_back(at, w);
        at += w;
    }
    return fields;
}

// The parentheses matter: braces would make a vector of the two numbers instead of n copies of
// width.
std::vector<std::size_t> Repeat(std::size_t width, std::size_t n) { return std::vector<std::size_t>(n, width); }

// The offset runs on from part to part, so the grouping does not affect the result.
std::vector<std::pair<std::size_t, std::size_t>> Join(std::initializer_list<std::vector<std::size_t>> parts) {
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::size_t at = 16;
    for (const auto &part : parts)
        for (const std::size_t w : part) {
            fields.emplace_back(at, w);
            at += w;
        }
    return fields;
}

// The database header: version, child count, identity, 38 bytes the
// library keeps as they are, language; and the compressed form's flag word.
const auto kDatabase = [] {
    auto fields = Layout({4, 4, 8, 38, 2});
    // The 38-byte run is listed only to carry the next offset from 32 to 70; left in, it would be
    // reversed as one field.
    fields.erase(fields.begin() + 3);
    fields.emplace_back(0xA8, 2);
    return fields;
}();
// The track header: 244 bytes from offset 16.
const auto kTrack = Join({{4, 4, 4, 1, 1, 1, 1},
                          Repeat(4, 20),
                          {8, 1, 1, 2, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4},
                          {1, 1, 1, 1, 8, 1, 1, 1, 1, 4, 4, 8},
                          Repeat(4, 15),
                          {2, 2}});
const auto kPlaylist = Layout({4, 1, 1, 1, 1, 4, 8, 4, 2, 2, 4});
const auto kItem = Layout({4, 4, 4, 4, 4});

bool Is(const std::vector<std::uint8_t> &b, std::size_t at, std::string_view code) {
    return std::memcmp(b.data() + at, code.data(), 4) == 0;
}

// A field that does not fit wholly within the stated header length is left alone, so one table
// serves shorter headers too.
void SwapFields(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t headerLength,
                const std::vector<std::pair<std::size_t, std::size_t>> &fields) {
    for (const auto &[offset, width] : fields)
        if (offset + width <= headerLength && at + offset + width <= out.size() && width > 1)
            Reverse(out, at + offset, width);
}

}  // namespace

std::vector<std::uint8_t> SwappedDatabase(const std::vector<std::uint8_t> &in) {
    std::vector<std::uint8_t> out = in;
    std::size_t at = 0;
    while (at + 16 <= in.size()) {
        const std::uint32_t headerLength = Load32(in, at + 4);
        const std::uint32_t total = Load32(in, at + 8);
        const bool string = in[at + 2] == 'o' && in[at + 3] == 'd';
        // A string chunk is stepped over whole, text included. Elsewhere the step is the header
        // alone, so the chunks nested behind it are visited in turn.
        const std::uint32_t step = string ? total : headerLength;
        const std::size_t end = std::min<std::size_t>(in.size(), at + std::max<std::uint32_t>(step, 16));
        if (Is(in, at, "mhbd")) SwapFields(out, at, headerLength, kDatabase);
        if (Is(in, at, "mhit")) SwapFields(out, at, headerLength, kTrack);
        if (Is(in, at, "mhyp")) SwapFields(out, at, headerLength, kPlaylist);
        if (Is(in, at, "mhip")) SwapFields(out, at, headerLength, kItem);
        if (string) {
            // Six words at most, offsets 16 to 39; from 40 on the text is reversed as 16-bit
            // units, and an odd last byte stays.
            for (std::size_t word = at + 16; word + 4 <= std::min(end, at + 40); word += 4) Reverse(out, word, 4);
            for (std::size_t unit = at + 40; unit + 2 <= end; unit += 2) Reverse(out, unit, 2);
        }
        // The code is turned round as well: "mhbd" becomes "dbhm". The three words after it are
        // common to the chunks, which is why the tables start at 16.
        Reverse(out, at, 4);
        for (std::size_t word = at + 4; word < at + 16; word += 4) Reverse(out, word, 4);
        // Tested after the reversals, so this last chunk is still converted; a step of 0 would
        // loop forever.
        if (step < 16) break;  // the library stops here too
        at += step;
    }
    return out;
}

std::vector<std::uint8_t> CompressedSwappedDatabase(const std::vector<std::uint8_t> &plain) {
    const std::vector<std::uint8_t> image = SwappedDatabase(WithLongHeader(plain));
    // Taken from the plain form, because the image's length is already big-endian and Load32 reads
    // little-endian.
    const std::uint32_t length = Load32(WithLongHeader(plain), 4);
    const uLong restSize = static_cast<uLong>(image.size() - length);
    // The worst case, to size the buffer; compress2 puts the real size in its place, and the
    // second resize cuts to it.
    uLongf packedSize = compressBound(restSize);
    std::vector<std::uint8_t> out(image.begin(), image.begin() + length);
    out.resize(length + packedSize);
    if (compress2(out.data() + length, &packedSize, image.data() + length, restSize, 6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(length + packedSize);
    // The flag 1 as a big-endian 16-bit number, written directly since the image is already
    // swapped.
    out[0xA8] = 0;
    out[0xA9] = 1;
    const auto store32BE = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // Must follow the last resize, so that the total is the packed file's size.
    store32BE(8, static_cast<std::uint32_t>(out.size()));
    store32BE(12, 2);
    return out;
}

}  // namespace itdb::test

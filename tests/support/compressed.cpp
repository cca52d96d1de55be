/*
 * Builds a compressed database image in two steps: the header is padded until it has room for the
 * flag word, then everything behind it is packed and the header words are updated. HeaderLength
 * checks the image first, so the slices and stores that follow stay within the buffer.
 */
#include "support/compressed.h"

#include <zlib.h>

#include <stdexcept>

namespace itdb::test {
namespace {

std::uint32_t Load32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Store32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t HeaderLength(const std::vector<std::uint8_t> &b) {
    if (b.size() < 16 || b[2] != 'b' || b[3] != 'd') throw std::invalid_argument("not an mhbd image");
    const std::uint32_t length = Load32(b, 4);
    if (length < 16 || length > b.size()) throw std::invalid_argument("mhbd header past the image");
    return length;
}

}  // namespace

std::vector<std::uint8_t> WithLongHeader(const std::vector<std::uint8_t> &plain) {
    const std::uint32_t length = HeaderLength(plain);
    // A header that is long enough is left alone; one of 104 bytes gains 68 zeros to reach 0xAC,
    // 172 bytes.
    if (length >= kCompressedHeaderLength) return plain;
    std::vector<std::uint8_t> out(plain.begin(), plain.begin() + length);
    out.resize(kCompressedHeaderLength, 0);
    out.insert(out.end(), plain.begin() + length, plain.end());
    Store32(out, 4, kCompressedHeaderLength);
    return out;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t> &plain, int level) {
    const std::vector<std::uint8_t> image = WithLongHeader(plain);
    const std::uint32_t length = HeaderLength(image);
    const std::uint8_t *rest = image.data() + length;
    const uLong restSize = static_cast<uLong>(image.size() - length);
    // Holds the worst-case size going into compress2 and the actual size coming out, hence the
    // second resize below.
    uLongf packedSize = compressBound(restSize);
    std::vector<std::uint8_t> out(image.begin(), image.begin() + length);
    out.resize(length + packedSize);
    if (compress2(out.data() + length, &packedSize, rest, restSize, level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(length + packedSize);
    out[0xA8] = 1;
    out[0xA9] = 0;
    // Must follow the final resize, or the stored total would include unused space.
    Store32(out, 8, static_cast<std::uint32_t>(out.size()));
    Store32(out, 12, 2);
    return out;
}

}  // namespace itdb::test

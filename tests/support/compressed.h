// Compressed databases for tests, seeds and checks: the database header as
// it stands, flagged, then the rest of the database as one zlib stream.
#pragma once

#include <cstdint>
#include <vector>

namespace itdb::test {

// The smallest header a compressed database has: its flag word is at 0xA8.
inline constexpr std::uint32_t kCompressedHeaderLength = 0xAC;

// The database with its mhbd header lengthened with zeros to at least
// kCompressedHeaderLength: the plain form of its compressed copy. Bytes
// the walk copies from the header are unchanged.
std::vector<std::uint8_t> WithLongHeader(const std::vector<std::uint8_t> &plain);

// The compressed copy of WithLongHeader(plain): the word at 0xA8 is 1, the
// word at offset 12 is 2, the total-length word the compressed size, and
// everything after the header compress2's output at level. An image that
// does not open with an mhbd is refused (std::invalid_argument).
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t> &plain, int level = 6);

}  // namespace itdb::test

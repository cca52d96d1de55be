// The byte-swapped form of a little-endian database, as some phones keep
// it: every chunk's code reversed ("mhbd" becomes "dbhm"), every number of
// its prefix and of the header fields the library reads byte-swapped, every
// UTF-16 unit of a string chunk's text big-endian. The layouts here are
// written out on their own, not taken from the library's tables, so that a
// fault in either shows.
#pragma once

#include <cstdint>
#include <vector>

namespace itdb::test {

// Walks littleEndian as the library does (over each header, over a whole
// string chunk) and swaps what it finds; bytes past the last whole chunk
// are left as they are.
std::vector<std::uint8_t> SwappedDatabase(const std::vector<std::uint8_t> &littleEndian);

// A compressed copy of the swapped form of plain: its header (lengthened as
// a compressed database's is) swapped, its flag word 1, the rest of the
// swapped database one zlib stream.
std::vector<std::uint8_t> CompressedSwappedDatabase(const std::vector<std::uint8_t> &plain);

}  // namespace itdb::test

// Writes a player's own files for tests: an On-The-Go playlist (mhpo) and
// Play Counts (mhdp). Both open like a chunk: the code, the header length,
// the entry length and the entry count; any of them may be set on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/chunk_builder.h"

namespace itdb::test {

// An mhpo file: each entry a position in the track list, padded with zeros
// to entryLength; count, when given, is written in place of the entries'.
ChunkBuilder OnTheGoFile(const std::vector<std::uint32_t> &positions, std::uint32_t headerLength = 0x14,
                         std::uint32_t entryLength = 4, std::optional<std::uint32_t> count = std::nullopt);

// One Play Counts entry, at the offsets the file keeps them.
struct PlayCountEntry {
    std::uint32_t plays = 0;        // +0
    std::uint32_t lastPlayed = 0;   // +4
    std::uint32_t bookmark = 0;     // +8
    std::uint32_t rating = 0;       // +12, from entry length 0x10 on
    std::uint32_t unknown = 0;      // +16, from 0x14 on
    std::uint32_t skips = 0;        // +20, from 0x1C on
    std::uint32_t lastSkipped = 0;  // +24, from 0x1C on
};

// An mhdp file: each entry cut to entryLength or padded with zeros to it.
ChunkBuilder PlayCountsFile(const std::vector<PlayCountEntry> &entries, std::uint32_t entryLength = 0x1C,
                            std::uint32_t headerLength = 0x60);

}  // namespace itdb::test

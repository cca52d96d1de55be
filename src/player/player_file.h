// Reads one of the player's own files whole: a 16-byte head (a four-byte
// code, then the header length, the entry length and the entry count, each
// u32 little-endian), the entries from the header length on.
#pragma once

#include <cstdint>

#include "common/allocator.h"
#include "player/beside_database.h"

namespace itdb {

struct PlayerFileFormat {
    const char *code;           // four characters
    std::uint32_t leastHeader;  // the shortest header length it may declare
    std::uint32_t leastEntry;   // the shortest entry length it may declare
};

// The bytes a file declares (its header and its entries, nothing after
// them), in working memory freed with it.
class PlayerFile {
public:
    PlayerFile() = default;
    ~PlayerFile() { FreeWorking(bytes_); }
    PlayerFile(const PlayerFile &) = delete;
    PlayerFile &operator=(const PlayerFile &) = delete;

    std::uint32_t EntryLength() const { return entryLength_; }
    std::uint32_t EntryCount() const { return entryCount_; }
    // The file offset of entry i (< EntryCount()), and its bytes.
    std::uint64_t EntryOffset(std::uint32_t i) const { return headerLength_ + std::uint64_t{i} * entryLength_; }
    const std::uint8_t *Entry(std::uint32_t i) const { return bytes_ + EntryOffset(i); }

    // Reads the file at found.path. False, with one log line saying why,
    // when it cannot be opened or read, is not of the format, or is shorter
    // than it declares; nothing is kept then.
    bool Read(const BesidePath &found, const PlayerFileFormat &format);

private:
    std::uint8_t *bytes_ = nullptr;
    std::uint32_t headerLength_ = 0;
    std::uint32_t entryLength_ = 0;
    std::uint32_t entryCount_ = 0;
};

}  // namespace itdb

// One of the player's own files: a 16-byte head (a four-byte code, then the
// header length, the entry length and the entry count, each u32
// little-endian), the entries from the header length on. What the head
// declares is checked before any entry is read, and the entries are read
// one after another through a bounded window, never the file whole.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input.h"
#include "player/beside_database.h"

namespace itdb {

struct PlayerFileFormat {
    const char *code;           // four characters
    std::uint32_t leastHeader;  // the shortest header length it may declare
    std::uint32_t leastEntry;   // the shortest entry length it may declare
};

// How opening or reading a player file went.
enum class PlayerFileStatus {
    kReady,
    // Not usable: not there any more, no regular file, not of the format,
    // cut short. Logged; nothing to report.
    kUnusable,
    // The machine failed it (memory, descriptors, an I/O error,
    // permission): logged with the cause, which Error() holds.
    kFailed,
};

// Whether error (an errno value) says the machine failed a read rather
// than that the file is not one to read.
bool IsMachineFailure(int error);

// Opens path for reading (no terminal taken, no FIFO waited on) into fd,
// which the caller closes whatever the result, and checks it is a regular
// file, of size bytes: 0; else the errno that failed it, or -1 for what is
// no regular file. Every failure is logged, one line.
int OpenRegularFile(const char *path, int &fd, std::uint64_t &size);

class PlayerFile {
public:
    PlayerFile() = default;
    ~PlayerFile();
    PlayerFile(const PlayerFile &) = delete;
    PlayerFile &operator=(const PlayerFile &) = delete;

    // Opens found.path (no terminal taken, no FIFO waited on), checks it is
    // a regular file and reads its head; every outcome but kReady is
    // logged, one line.
    PlayerFileStatus Open(const BesidePath &found, const PlayerFileFormat &format);

    std::uint32_t EntryLength() const { return entryLength_; }
    std::uint32_t EntryCount() const { return entryCount_; }
    // The file offset of entry i (< EntryCount()).
    std::uint64_t EntryOffset(std::uint32_t i) const { return headerLength_ + std::uint64_t{i} * entryLength_; }

    // The first n bytes (n <= EntryLength(), n <= kLargestRun) of entry i;
    // i never goes back. Null when they cannot be read, logged: Status()
    // then says whether the machine failed (Error()) or the file was cut
    // while it was read.
    const std::uint8_t *Entry(std::uint32_t i, std::uint32_t n);

    PlayerFileStatus Status() const { return status_; }
    int Error() const { return error_; }

private:
    PlayerFileStatus Fail(int error);

    const char *path_ = nullptr;
    int fd_ = -1;
    std::optional<FileSource> source_;
    std::optional<Window> window_;
    std::uint32_t headerLength_ = 0;
    std::uint32_t entryLength_ = 0;
    std::uint32_t entryCount_ = 0;
    PlayerFileStatus status_ = PlayerFileStatus::kUnusable;
    int error_ = 0;
};

}  // namespace itdb

// One of a shuffle's own files (iTunesSD, iTunesStats), opened as the other
// player files are (no terminal taken, no FIFO waited on, a regular file
// only) and read in small pieces at the offsets its own fields give, each
// piece checked to lie inside the file before it is read: never the file
// whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/player_file.h"

namespace itdb {

class ShuffleFile {
public:
    ShuffleFile() = default;
    ~ShuffleFile();
    ShuffleFile(const ShuffleFile &) = delete;
    ShuffleFile &operator=(const ShuffleFile &) = delete;

    // Opens path and sizes it; every outcome but kReady is logged.
    PlayerFileStatus Open(const char *path);

    const char *Path() const { return path_; }
    std::uint64_t Size() const { return size_; }
    // Whether n bytes at offset lie inside the file.
    bool Holds(std::uint64_t offset, std::uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
    // The n bytes at offset into dst: false when they lie past the file's
    // end (nothing read), or when they cannot be read (logged: Status()
    // then says whether the machine failed, Error(), or the file was cut).
    bool Read(std::uint64_t offset, std::uint8_t *dst, std::size_t n);

    PlayerFileStatus Status() const { return status_; }
    int Error() const { return error_; }

private:
    PlayerFileStatus Fail(int error);

    const char *path_ = "";
    int fd_ = -1;
    std::uint64_t size_ = 0;
    PlayerFileStatus status_ = PlayerFileStatus::kUnusable;
    int error_ = 0;
};

}  // namespace itdb

/*
 * Opens one file, keeps its descriptor and size, and serves reads at given offsets within that
 * size. A read that fails inside those bounds moves the status off kReady, and later reads then
 * return false at once.
 */
#include "player/shuffle_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "input/input.h"

namespace itdb {

ShuffleFile::~ShuffleFile() {
    if (fd_ >= 0) close(fd_);
}

PlayerFileStatus ShuffleFile::Fail(int error) {
    error_ = error;
    status_ = IsMachineFailure(error) ? PlayerFileStatus::kFailed : PlayerFileStatus::kUnusable;
    return status_;
}

PlayerFileStatus ShuffleFile::Open(const char *path) {
    path_ = path;
    if (const int failed = OpenRegularFile(path, fd_, size_)) return Fail(failed < 0 ? 0 : failed);
    // Its offsets are 32-bit; no player writes a file of 4 GiB.
    if (size_ > kLargestImage) {
        ITDB_LOG("%s: %llu bytes, more than a player file holds", path, static_cast<unsigned long long>(size_));
        return Fail(0);
    }
    status_ = PlayerFileStatus::kReady;
    return status_;
}

bool ShuffleFile::Read(std::uint64_t offset, std::uint8_t *dst, std::size_t n) {
    if (status_ != PlayerFileStatus::kReady || !Holds(offset, n)) return false;
    // Cleared so that a 0 still there after a failed ReadAt means the file ended early, and no
    // older error is taken for the cause.
    errno = 0;
    if (FileSource(fd_, size_).ReadAt(offset, dst, n)) return true;
    const int error = errno;
    if (error == 0)
        ITDB_LOG("%s: cut short while read", path_);
    else
        ITDB_LOG("%s: read failed: %s", path_, std::strerror(error));
    Fail(error);
    return false;
}

}  // namespace itdb

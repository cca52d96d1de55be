#include "player/player_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/little_endian.h"
#include "common/log.h"

namespace itdb {
namespace {

constexpr std::size_t kHeadSize = 16;
// The window's fill: a player file's entries are read in pieces of this
// size at most, whatever the file holds.
constexpr std::size_t kFill = std::size_t{64} << 10;

}  // namespace

bool IsMachineFailure(int error) {
    switch (error) {
        // What the file is, or is not any more.
        case 0:
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case EISDIR:
        case ENXIO:
        case ENODEV: return false;
        default: return true;
    }
}

PlayerFile::~PlayerFile() {
    window_.reset();
    source_.reset();
    if (fd_ >= 0) close(fd_);
}

PlayerFileStatus PlayerFile::Fail(int error) {
    error_ = error;
    status_ = IsMachineFailure(error) ? PlayerFileStatus::kFailed : PlayerFileStatus::kUnusable;
    window_.reset();
    return status_;
}

int OpenRegularFile(const char *path, int &fd, std::uint64_t &size) {
    // O_NONBLOCK: a FIFO in its place cannot hang the host. O_NOCTTY: a
    // terminal in its place does not become the host's own.
    fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ITDB_LOG("failed to open %s: %s", path, std::strerror(error));
        return error;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        ITDB_LOG("failed to stat %s: %s", path, std::strerror(error));
        return error;
    }
    // Nothing is read from what is not a regular file.
    if (!S_ISREG(st.st_mode)) {
        ITDB_LOG("%s: not a regular file", path);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

PlayerFileStatus PlayerFile::Open(const BesidePath &found, const PlayerFileFormat &format) {
    const char *path = path_ = found.path;
    std::uint64_t size = 0;
    if (const int failed = OpenRegularFile(path, fd_, size)) return Fail(failed < 0 ? 0 : failed);
    std::uint8_t head[kHeadSize];
    if (size < kHeadSize) {
        ITDB_LOG("%s: too short for its header", path);
        return Fail(0);
    }
    errno = 0;
    if (!FileSource(fd_, size).ReadAt(0, head, kHeadSize)) {
        const int error = errno;
        if (error == 0)
            ITDB_LOG("%s: cut short while read", path);
        else
            ITDB_LOG("%s: read failed: %s", path, std::strerror(error));
        return Fail(error);
    }
    if (std::memcmp(head, format.code, 4) != 0) {
        ITDB_LOG("%s: not an %.4s file", path, format.code);
        return Fail(0);
    }
    headerLength_ = LoadLE32(head + 4);
    entryLength_ = LoadLE32(head + 8);
    entryCount_ = LoadLE32(head + 12);
    // Both at most 2^32 - 1: the sum fits 64 bits.
    const std::uint64_t declared = headerLength_ + std::uint64_t{entryCount_} * entryLength_;
    if (headerLength_ < format.leastHeader || entryLength_ < format.leastEntry) {
        ITDB_LOG("%s: header length %lu or entry length %lu too small", path, static_cast<unsigned long>(headerLength_),
                 static_cast<unsigned long>(entryLength_));
        return Fail(0);
    }
    // What it declares is checked against the file before any of it is
    // read: a huge count costs nothing.
    if (declared > size) {
        ITDB_LOG("%s: cut short: %llu bytes of the %llu it declares", path, static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(declared));
        return Fail(0);
    }
    // The window's offsets are 32-bit; no player writes a file of 4 GiB.
    if (declared > kLargestImage) {
        ITDB_LOG("%s: declares %llu bytes, more than a player file holds", path,
                 static_cast<unsigned long long>(declared));
        return Fail(0);
    }
    // Only what it declares is read: nothing after its last entry.
    source_.emplace(fd_, declared);
    window_.emplace(*source_, static_cast<std::size_t>(std::min<std::uint64_t>(declared, kFill)));
    if (window_->Failure() == InputFailure::kNoMemory) {
        ITDB_LOG("no memory to read %s: %s", path, std::strerror(ENOMEM));
        return Fail(ENOMEM);
    }
    status_ = PlayerFileStatus::kReady;
    return status_;
}

const std::uint8_t *PlayerFile::Entry(std::uint32_t i, std::uint32_t n) {
    if (status_ != PlayerFileStatus::kReady) return nullptr;
    // Within the declared bytes, which fit 32 bits.
    const auto offset = static_cast<std::uint32_t>(EntryOffset(i));
    if (window_->Fetch(offset, n) == n) return window_->Data();
    switch (window_->Failure()) {
        case InputFailure::kNoMemory:
            ITDB_LOG("no memory to read %s: %s", path_, std::strerror(ENOMEM));
            Fail(ENOMEM);
            break;
        case InputFailure::kRead:
            if (const int error = window_->FailureError()) {
                ITDB_LOG("%s: read failed: %s", path_, std::strerror(error));
                Fail(error);
                break;
            }
            [[fallthrough]];
        default:
            // The file was cut since it was sized.
            ITDB_LOG("%s: cut short while read", path_);
            Fail(0);
            break;
    }
    return nullptr;
}

}  // namespace itdb

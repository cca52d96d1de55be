#include "player/player_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "common/little_endian.h"
#include "common/log.h"
#include "reader/input.h"

namespace itdb {
namespace {

constexpr std::size_t kHeadSize = 16;

// Fills n bytes from the source, through as many reads as it takes.
bool ReadFully(FileSource &source, std::uint8_t *dst, std::size_t n) {
    while (n > 0) {
        const long got = source.Read(dst, n);
        if (got <= 0) return false;
        dst += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool PlayerFile::Read(const BesidePath &found, const PlayerFileFormat &format) {
    const char *path = found.path;
    // O_NONBLOCK: a FIFO in its place cannot hang the host.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ITDB_LOG("failed to open %s", path);
        return false;
    }
    bool ok = false;
    struct stat st;
    std::uint8_t head[kHeadSize];
    if (fstat(fd, &st) != 0) {
        ITDB_LOG("failed to stat %s", path);
    } else if (st.st_size < static_cast<off_t>(kHeadSize)) {
        ITDB_LOG("%s: too short for its header", path);
    } else {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        FileSource source(fd, size);
        if (!ReadFully(source, head, kHeadSize)) {
            ITDB_LOG("%s: read failed", path);
        } else if (std::memcmp(head, format.code, 4) != 0) {
            ITDB_LOG("%s: not an %.4s file", path, format.code);
        } else {
            headerLength_ = LoadLE32(head + 4);
            entryLength_ = LoadLE32(head + 8);
            entryCount_ = LoadLE32(head + 12);
            // Both at most 2^32 - 1: the sum fits 64 bits.
            const std::uint64_t declared = headerLength_ + std::uint64_t{entryCount_} * entryLength_;
            if (headerLength_ < format.leastHeader || entryLength_ < format.leastEntry) {
                ITDB_LOG("%s: header length %lu or entry length %lu too small", path,
                         static_cast<unsigned long>(headerLength_), static_cast<unsigned long>(entryLength_));
            } else if (declared > size) {
                // What it declares was checked against the file before any
                // of it is held: a huge count costs nothing.
                ITDB_LOG("%s: cut short: %llu bytes of the %llu it declares", path,
                         static_cast<unsigned long long>(size), static_cast<unsigned long long>(declared));
            } else if (!(bytes_ = static_cast<std::uint8_t *>(AllocWorking(static_cast<std::size_t>(declared))))) {
                ITDB_LOG("no memory to read %s", path);
            } else {
                std::memcpy(bytes_, head, kHeadSize);
                ok = ReadFully(source, bytes_ + kHeadSize, static_cast<std::size_t>(declared) - kHeadSize);
                if (!ok) ITDB_LOG("%s: read failed", path);
            }
        }
    }
    close(fd);
    if (!ok) {
        FreeWorking(bytes_);
        bytes_ = nullptr;
        entryCount_ = 0;
    }
    return ok;
}

}  // namespace itdb

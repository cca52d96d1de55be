#include "reader/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/little_endian.h"
#include "common/log.h"
#include "common/test_hooks.h"
#include "reader/walk.h"

namespace itdb {
namespace {

// Whether the file is a compressed database, from the few bytes that say
// so; a file that cannot be read here is left to the walk to find out. A
// byte-swapped database's header words are swapped like the rest of it.
bool Compressed(const FileSource &file, std::uint64_t size, std::uint32_t &headerLength) {
    std::uint8_t prefix[kPrefixSize];
    std::uint8_t flag[2];
    std::uint8_t zlibHeader[2];
    if (size < kCompressedFlagOffset + 2 || !file.ReadAt(0, prefix, sizeof prefix)) return false;
    const FileOrder order = OrderOfFirstCode(prefix);
    const bool swapped = order == FileOrder::kBigEndian;
    if (!swapped && (prefix[2] != 'b' || prefix[3] != 'd')) return false;
    headerLength = Load32(prefix + 4, order);
    if (headerLength < kCompressedFlagOffset + 2 || std::uint64_t{headerLength} + 2 > size) return false;
    if (!file.ReadAt(kCompressedFlagOffset, flag, sizeof flag)) return false;
    if (!file.ReadAt(headerLength, zlibHeader, sizeof zlibHeader)) return false;
    return IsCompressed(headerLength, Load16(flag, order), zlibHeader[0], zlibHeader[1]);
}

}  // namespace

DatabaseRead Reader::Read(const char *path) {
    ReadKnobs knobs;
    if (TuneRead) TuneRead(knobs);
    DatabaseRead read;
    read.result = OpenFile(path, knobs) == 0 ? Result(WalkChunks(*this)) : -1;
    read.failure = failure_;
    // The window is done with: the spare end it took is the arena's again
    // before the arena goes, for the records made after the walk.
    window_.reset();
    if (spareEnd_) made_.arena.GiveBackSpareEnd(spareEnd_, Window::BufferBytes(fill_));
    spareEnd_ = nullptr;
    read.made = std::move(made_);
    return read;
}

Reader::~Reader() {
    window_.reset();
    if (spareEnd_) made_.arena.GiveBackSpareEnd(spareEnd_, Window::BufferBytes(fill_));
    inflating_.reset();
    file_.reset();
    if (fd_ >= 0) close(fd_);
}

void Reader::OverImage(const ReadKnobs &knobs) {
    const std::uint8_t *image = knobs.image;
    const std::uint32_t size = knobs.imageSize;
    beginsWithDatabase_ = size >= 4 && IsDatabaseCode(image);
    if (size >= 4) walk_.order = OrderOfFirstCode(image);
    deferIndex_ = size >= knobs.deferredIndexFrom;
    window_.emplace(image, size);
}

int Reader::OpenFile(const char *path, const ReadKnobs &knobs) {
    if (knobs.image) {
        OverImage(knobs);
        return 0;
    }
    // O_NONBLOCK so that a FIFO cannot hang the host, O_NOCTTY so that a
    // terminal does not become its own; neither changes anything for a
    // regular file.
    fd_ = path ? open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, S_IRUSR) : -1;
    if (fd_ < 0) {
        NoteFailure(ITDB_FAILURE_CANNOT_OPEN, path ? errno : EFAULT);
        ITDB_LOG_IN("OpeniTunesDB", "failed to open(%s, O_RDONLY, S_IRUSR)\n", path ? path : "(null)");
        return -1;
    }
    // The size of what was opened: a file that is cut meanwhile ends
    // before it, and the read says so.
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        NoteFailure(ITDB_FAILURE_CANNOT_OPEN, errno);
        ITDB_LOG_IN("OpeniTunesDB", "failed to stat %s\n", path);
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        NoteFailure(ITDB_FAILURE_NOT_REGULAR_FILE, S_ISDIR(st.st_mode) ? EISDIR : 0);
    else if (st.st_size <= 0)
        NoteFailure(ITDB_FAILURE_EMPTY);
    else if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX)
        NoteFailure(ITDB_FAILURE_TOO_LARGE, EFBIG);
    if (failure_.kind != ITDB_FAILURE_NONE) {
        // Chunk offsets are 32-bit. Hosts match on this line for these
        // files, whose mapping once failed; none is made any more.
        ITDB_LOG("mmap failed");
        return -1;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A compressed file inflates to more: its records then take the blocks
    // of their size as they come.
    made_.arena.Expect(ExpectedArenaBytes(size));
    deferIndex_ = size >= knobs.deferredIndexFrom;
    file_.emplace(fd_, size, knobs.afterRead, knobs.hookContext);
    std::uint8_t code[4];
    if (file_->ReadAt(0, code, sizeof code)) {
        beginsWithDatabase_ = IsDatabaseCode(code);
        walk_.order = OrderOfFirstCode(code);
    }
    std::uint32_t headerLength = 0;
    // The window in the first block's spare end, where it has one: no
    // faults of its own in a host whose heap is fresh.
    fill_ = knobs.fill;
    spareEnd_ = static_cast<std::uint8_t *>(made_.arena.SpareEnd(Window::BufferBytes(fill_)));
    if (Compressed(*file_, size, headerLength)) {
        inflating_.emplace(*file_, headerLength, knobs.imageLimit);
        window_.emplace(*inflating_, fill_, spareEnd_);
    } else {
        window_.emplace(*file_, fill_, spareEnd_);
    }
    return 0;
}

void Reader::NoteLost(std::uint32_t offset) {
    EnterIndex();
    if (lost_) return;
    lost_ = true;
    NoteFailure(ITDB_FAILURE_OUT_OF_MEMORY, ENOMEM, offset);
    ITDB_LOG("out of memory at 0x%06X", static_cast<unsigned>(offset));
}

}  // namespace itdb

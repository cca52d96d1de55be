#include "input/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/allocator.h"

#include "common/address_sanitizer.h"

namespace itdb {
namespace {

constexpr std::size_t kInflateInput = std::size_t{64} << 10;

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return AllocWorking(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}

void ZFree(voidpf, voidpf p) { FreeWorking(p); }

// One read of the file, sequential (read(2)) or at an offset (pread(2)),
// retried while a signal interrupts it. A network or user-space file
// system may also return fewer bytes than asked: callers go on reading.
ssize_t ReadRetrying(int fd, std::uint8_t *dst, std::size_t n, const std::uint64_t *at) {
    ssize_t got;
    do {
        got = at ? pread(fd, dst, n, static_cast<off_t>(*at)) : read(fd, dst, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

bool FileSource::ReadAt(std::uint64_t offset, std::uint8_t *dst, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        const ssize_t got = ReadRetrying(fd_, dst + done, n - done, &at);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

long FileSource::Read(std::uint8_t *dst, std::size_t n) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - position_));
    if (want == 0) return 0;
    const ssize_t got = ReadRetrying(fd_, dst, want, nullptr);
    // A file cut shorter than its size when opened ends early: as much a
    // failed read as EIO.
    if (got <= 0) return Fail(InputFailure::kRead, position_, got < 0 ? errno : 0);
    position_ += static_cast<std::uint64_t>(got);
    if (hook_) hook_(fd_, position_, hookContext_);
    return static_cast<long>(got);
}

bool IsCompressed(std::uint32_t headerLength, std::uint16_t flagWord, std::uint8_t cmf, std::uint8_t flg) {
    constexpr std::uint8_t kDeflate = 8;
    return headerLength >= kCompressedFlagOffset + 2 && flagWord == 1 && (cmf & 0x0F) == kDeflate &&
           (static_cast<unsigned>(cmf) * 256 + flg) % 31 == 0;
}

InflatingSource::InflatingSource(FileSource &file, std::uint32_t headerLength, std::uint64_t imageLimit)
    : file_(file), headerLength_(headerLength), imageLimit_(imageLimit) {
    stream_.zalloc = ZAlloc;
    stream_.zfree = ZFree;
    stream_.opaque = nullptr;
}

InflatingSource::~InflatingSource() {
    if (started_) inflateEnd(&stream_);
    FreeWorking(in_);
}

long InflatingSource::FromFile(std::uint8_t *dst, std::size_t n) {
    const long got = file_.Read(dst, n);
    if (got < 0) return Fail(InputFailure::kRead, 0, file_.FailureError());
    return got;
}

long InflatingSource::Read(std::uint8_t *dst, std::size_t n) {
    if (produced_ < headerLength_) {
        // The header stands in the file as it is.
        const long got = FromFile(dst, std::min<std::size_t>(n, headerLength_ - produced_));
        // The file was sized past its header when opened.
        if (got == 0) return Fail(InputFailure::kRead);
        if (got > 0) produced_ += static_cast<std::uint64_t>(got);
        return got;
    }
    return Inflate(dst, n);
}

long InflatingSource::Inflate(std::uint8_t *dst, std::size_t n) {
    if (Failure() != InputFailure::kNone) return -1;
    if (failedStatus_ != Z_OK)
        return Fail(failedStatus_ == Z_MEM_ERROR ? InputFailure::kNoMemory : InputFailure::kDamaged, produced_);
    if (ended_) {
        // Bytes after the stream's end are not part of any database this
        // format describes: a file so made is damaged, not padded.
        if (stream_.avail_in > 0 || !file_.AtEnd()) return Fail(InputFailure::kDamaged, produced_);
        return 0;
    }
    if (!started_) {
        in_ = static_cast<std::uint8_t *>(AllocWorking(kInflateInput));
        if (!in_) return Fail(InputFailure::kNoMemory);
        const int init = inflateInit(&stream_);
        if (init != Z_OK)
            return Fail(init == Z_MEM_ERROR ? InputFailure::kNoMemory : InputFailure::kDamaged, produced_);
        started_ = true;
    }
    // One byte more than the limit allows shows whether the stream would
    // pass it.
    const std::uint64_t room = imageLimit_ + 1 - produced_;
    const auto want = static_cast<uInt>(std::min<std::uint64_t>({n, room, std::uint64_t{1} << 30}));
    stream_.next_out = dst;
    stream_.avail_out = want;
    for (;;) {
        if (stream_.avail_in == 0 && !file_.AtEnd()) {
            const long got = FromFile(in_, kInflateInput);
            if (got < 0) return -1;
            stream_.next_in = in_;
            stream_.avail_in = static_cast<uInt>(got);
        }
        const int status = inflate(&stream_, Z_NO_FLUSH);
        const std::uint64_t out = want - stream_.avail_out;
        produced_ += out;
        if (produced_ > imageLimit_) return Fail(InputFailure::kDamaged, imageLimit_);
        switch (status) {
            case Z_STREAM_END:
                ended_ = true;
                if (out > 0) return static_cast<long>(out);
                return Inflate(dst, n);
            case Z_OK:
                if (out > 0) return static_cast<long>(out);
                break;
            case Z_BUF_ERROR:
                // No progress: the input ran out before the stream's end.
                if (out > 0) return static_cast<long>(out);
                if (stream_.avail_in == 0 && file_.AtEnd()) return Fail(InputFailure::kDamaged, produced_);
                break;
            default:
                // A data error, a bad check, a dictionary, no memory: the
                // bytes inflated before it are handed out first.
                failedStatus_ = status;
                if (out > 0) return static_cast<long>(out);
                return Inflate(dst, n);
        }
    }
}

Window::Window(ByteSource &source, std::size_t fill, std::uint8_t *lent)
    : source_(&source), imageSize_(source.KnownSize()) {
    capacity_ = fill + kLargestRun;
    // A lent buffer stands in for this working allocation, and is asked
    // about as it would be.
    if (lent) {
        buffer_ = HookFailsAllocation(true) ? nullptr : lent;
        lent_ = true;
    } else {
        buffer_ = static_cast<std::uint8_t *>(AllocWorking(BufferBytes(fill)));
    }
    if (!buffer_) {
        noMemory_ = true;
        return;
    }
    bytes_ = buffer_;
    pinned_ = buffer_ + capacity_;
    Guard();
}

Window::~Window() {
    if (buffer_) ITDB_UNPOISON(buffer_, capacity_ + kLargestRun);
    if (!lent_) FreeWorking(buffer_);
}

InputFailure Window::Failure() const {
    if (noMemory_) return InputFailure::kNoMemory;
    return source_ ? source_->Failure() : InputFailure::kNone;
}

std::uint64_t Window::FailureOffset() const { return source_ ? source_->FailureOffset() : 0; }

// Sanitizer builds see every byte of the buffer but the fetched ones as
// out of bounds: a handler that reads past what it asked for is caught
// whether or not the bytes after it were read yet.
void Window::Guard() {
    ITDB_POISON(buffer_, capacity_ + kLargestRun);
    if (data_ && fetched_) ITDB_UNPOISON(data_, fetched_);
}

// The same for a fetch from what the buffer holds: only the bytes fetched
// before and those fetched now change.
void Window::Reguard(const std::uint8_t *data, std::size_t n) {
    if (data_ && fetched_) ITDB_POISON(data_, fetched_);
    ITDB_UNPOISON(data, n);
}

// Reads until the buffer holds want bytes or the image ends.
bool Window::Refill(std::size_t want) {
    while (length_ < want && !end_) {
        const long got = source_->Read(buffer_ + length_, capacity_ - length_);
        if (got < 0) return false;
        if (got == 0) end_ = true;
        length_ += static_cast<std::size_t>(got);
    }
    return true;
}

// Reads and drops bytes past the buffer's end.
bool Window::Discard(std::uint64_t bytes) {
    while (bytes > 0 && !end_) {
        const long got = source_->Read(buffer_, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, capacity_)));
        if (got < 0) return false;
        if (got == 0) end_ = true;
        bytes -= static_cast<std::uint64_t>(got);
        start_ += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::size_t Window::FetchSlowly(std::uint32_t offset, std::size_t n) {
    offset_ = offset;
    if (image_) {
        data_ = image_ + offset;
        fetched_ = static_cast<std::size_t>(std::min<std::uint64_t>(n, imageSize_ - offset));
        return fetched_;
    }
    fetched_ = 0;
    data_ = nullptr;
    if (!buffer_ || Failure() != InputFailure::kNone) return 0;
    // Nothing is read past a known end.
    if (imageSize_ != ByteSource::kUnknownSize)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, imageSize_ - offset));
    if (n == 0) return 0;
    ITDB_UNPOISON(buffer_, capacity_ + kLargestRun);
    const std::uint64_t end = start_ + length_;
    if (offset + std::uint64_t{n} > end) {
        if (offset >= end) {
            start_ = end;
            length_ = 0;
            if (!Discard(offset - end)) return 0;
        } else {
            const auto keep = static_cast<std::size_t>(end - offset);
            std::memmove(buffer_, buffer_ + (offset - start_), keep);
            length_ = keep;
            start_ = offset;
        }
        if (!Refill(n)) return 0;
    }
    // Past an image that ended early nothing is held.
    if (offset >= start_ && offset < start_ + length_) {
        data_ = buffer_ + (offset - start_);
        fetched_ = static_cast<std::size_t>(std::min<std::uint64_t>(n, start_ + length_ - offset));
    }
    Guard();
    return fetched_;
}

bool Window::ReadAndDropSlowly(std::uint64_t target) {
    if (!buffer_ || Failure() != InputFailure::kNone || end_) return false;
    ITDB_UNPOISON(buffer_, capacity_ + kLargestRun);
    // The image's size is learnt by reading: the fetched bytes move aside
    // while the source runs on to the target.
    if (fetched_) {
        std::memcpy(pinned_, data_, fetched_);
        data_ = pinned_;
    }
    while (start_ + length_ < target && !end_) {
        start_ += length_;
        length_ = 0;
        if (!Refill(1)) {
            Guard();
            return false;
        }
    }
    Guard();
    return target <= start_ + length_;
}

}  // namespace itdb

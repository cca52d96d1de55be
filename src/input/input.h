// The walk's input: a forward window over the database's image.
//
// The image is the file as it stands, or, for a compressed database, its
// header followed by the inflated zlib stream. The window hands the walk
// the bytes of one chunk at a time, contiguous, from a bounded buffer that
// slides forward over a byte source; bytes a chunk's step skips are read and
// dropped, never kept. A walk over bytes already in memory uses the same
// calls without a buffer.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "common/address_sanitizer.h"

namespace itdb {

// The most bytes the walk asks to see at once (a chunk's prefix and what
// its handler reads); the window's buffer holds its fill size plus this.
inline constexpr std::size_t kLargestRun = 4096;
// The default fill: past it the gain is within the noise (bench/README.md,
// "Choices measured").
inline constexpr std::size_t kDefaultFill = std::size_t{256} << 10;
// Image offsets are 32-bit.
inline constexpr std::uint64_t kLargestImage = 0xFFFFFFFFu;

enum class InputFailure {
    kNone,
    kRead,      // read(2) failed, or the file ended before its size
    kDamaged,   // the compressed stream is damaged, cut, or inflates too far
    kNoMemory,  // a working buffer or the inflater's state could not be had
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n (> 0) bytes of the image into dst: the count, 0 at the
    // image's end, -1 on failure (Failure() says which).
    virtual long Read(std::uint8_t *dst, std::size_t n) = 0;
    // The image's size when known before reading, else kUnknownSize.
    virtual std::uint64_t KnownSize() const = 0;
    InputFailure Failure() const { return failure_; }
    // For kDamaged: the image offset inflated so far.
    std::uint64_t FailureOffset() const { return failureOffset_; }
    // For kRead: read(2)'s errno, 0 when the file ended before its size.
    int FailureError() const { return failureError_; }

    static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

protected:
    long Fail(InputFailure failure, std::uint64_t offset = 0, int error = 0) {
        failure_ = failure;
        failureOffset_ = offset;
        failureError_ = error;
        return -1;
    }

private:
    InputFailure failure_ = InputFailure::kNone;
    std::uint64_t failureOffset_ = 0;
    int failureError_ = 0;
};

// Called after every read(2) of the plain file with the descriptor and the
// bytes read so far; tests change the file there.
using ReadHook = void (*)(int fd, std::uint64_t bytesRead, void *context);

// The file through read(2), from its start, size bytes (its size when it
// was opened). A read that fails or a file that ends early is kRead.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::uint64_t size, ReadHook hook = nullptr, void *hookContext = nullptr)
        : fd_(fd), size_(size), hook_(hook), hookContext_(hookContext) {}
    long Read(std::uint8_t *dst, std::size_t n) override;
    std::uint64_t KnownSize() const override { return size_; }
    bool AtEnd() const { return position_ == size_; }
    // The n bytes at offset, whatever Read has read: true when all of them
    // were read. Reads the same way Read does, on through short reads.
    bool ReadAt(std::uint64_t offset, std::uint8_t *dst, std::size_t n) const;

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    ReadHook hook_;
    void *hookContext_;
};

// A compressed database: the first headerLength bytes of the file as they
// stand, then the inflation of the zlib stream that fills the rest of it.
// An image that would pass imageLimit bytes is damaged.
class InflatingSource final : public ByteSource {
public:
    InflatingSource(FileSource &file, std::uint32_t headerLength, std::uint64_t imageLimit = kLargestImage);
    ~InflatingSource() override;
    InflatingSource(const InflatingSource &) = delete;
    InflatingSource &operator=(const InflatingSource &) = delete;
    long Read(std::uint8_t *dst, std::size_t n) override;
    std::uint64_t KnownSize() const override { return kUnknownSize; }

private:
    long Inflate(std::uint8_t *dst, std::size_t n);
    long FromFile(std::uint8_t *dst, std::size_t n);

    FileSource &file_;
    std::uint32_t headerLength_;
    std::uint64_t imageLimit_;
    std::uint64_t produced_ = 0;  // image bytes handed out
    z_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    int failedStatus_ = Z_OK;  // the inflater's error, told after its output
    std::uint8_t *in_ = nullptr;
};

// Whether a database whose mhbd header is headerLength bytes long, with
// flagWord at chunk offset 0xA8 and the bytes cmf, flg right after the
// header, is compressed.
inline constexpr std::uint32_t kCompressedFlagOffset = 0xA8;
bool IsCompressed(std::uint32_t headerLength, std::uint16_t flagWord, std::uint8_t cmf, std::uint8_t flg);

class Window {
public:
    // The whole image in memory: no buffer, no copies.
    Window(const std::uint8_t *image, std::uint32_t size)
        : image_(image), imageSize_(size), bytes_(image), length_(size) {}
    // Over a source, with a buffer of BufferBytes(fill) bytes: lent, when
    // not null (it must outlive the window), else allocated; Failure() is
    // kNoMemory when the buffer could not be had.
    Window(ByteSource &source, std::size_t fill, std::uint8_t *lent = nullptr);
    static constexpr std::size_t BufferBytes(std::size_t fill) { return fill + 2 * kLargestRun; }
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Makes the n (<= kLargestRun) bytes at offset contiguous at Data() and
    // returns how many of them the image holds: fewer than n only at its
    // end, 0 on failure too. Offsets never go back; bytes before offset are
    // dropped.
    std::size_t Fetch(std::uint32_t offset, std::size_t n) {
        return FetchIfHeld(offset, n) ? n : FetchSlowly(offset, n);
    }
    // The n bytes at offset, as Fetch gives them, when they are held
    // already; else null, and nothing is read. The bytes are discarded
    // from the window only when a later fetch moves past them.
    const std::uint8_t *FetchIfHeld(std::uint32_t offset, std::size_t n) {
        if (offset >= start_ && offset + std::uint64_t{n} <= start_ + length_) {
            const std::uint8_t *data = bytes_ + (offset - start_);
            if (kAddressSanitizer && buffer_) Reguard(data, n);
            offset_ = offset;
            data_ = data;
            fetched_ = n;
            return data_;
        }
        return nullptr;
    }
    const std::uint8_t *Data() const { return data_; }
    // Reads on, dropping what it reads, until the image is known to hold
    // length bytes from the offset last fetched; false when it ends before.
    // An image of known size is not read. The fetched bytes stay at Data()
    // (which may move).
    bool ReadAndDropTo(std::uint64_t length) {
        const std::uint64_t target = offset_ + length;
        if (imageSize_ != ByteSource::kUnknownSize) return target <= imageSize_;
        return target <= start_ + length_ || ReadAndDropSlowly(target);
    }

    // Set once a Fetch or ReadAndDropTo failed; they then return 0 and
    // false.
    InputFailure Failure() const;
    std::uint64_t FailureOffset() const;
    int FailureError() const { return source_ ? source_->FailureError() : 0; }

private:
    std::size_t FetchSlowly(std::uint32_t offset, std::size_t n);
    bool ReadAndDropSlowly(std::uint64_t target);
    bool Refill(std::size_t want);
    bool Discard(std::uint64_t bytes);
    void Guard();
    void Reguard(const std::uint8_t *data, std::size_t n);

    ByteSource *source_ = nullptr;
    const std::uint8_t *image_ = nullptr;  // in memory: the whole image
    std::uint64_t imageSize_ = 0;          // known size, or kUnknownSize
    std::uint8_t *buffer_ = nullptr;
    bool lent_ = false;                    // buffer_ is not the window's to free
    const std::uint8_t *bytes_ = nullptr;  // buffer_, or the image in memory
    std::uint8_t *pinned_ = nullptr;       // kLargestRun bytes after the buffer
    std::size_t capacity_ = 0;
    std::uint64_t start_ = 0;  // image offset of buffer_[0]
    std::size_t length_ = 0;   // valid bytes in buffer_
    bool end_ = false;         // the source said its image ended
    bool noMemory_ = false;
    const std::uint8_t *data_ = nullptr;
    std::uint64_t offset_ = 0;  // of the last fetch
    std::size_t fetched_ = 0;
};

}  // namespace itdb

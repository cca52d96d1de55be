// Bytes that end exactly where an inaccessible page begins and start right
// after another, so that a read past either end faults at once, in any
// build: what the tests and the fuzzer hand the walk, and short chunks the
// string store reads. In an AddressSanitizer build the slack before the
// first byte is poisoned as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace itdb::test {

class GuardedBytes {
public:
    explicit GuardedBytes(std::span<const std::uint8_t> bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // Read-only, like the file they stand for.
    const std::uint8_t *Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::uint8_t *base_ = nullptr;  // the whole reservation, guards included
    std::size_t total_ = 0;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace itdb::test

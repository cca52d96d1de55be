/*
 * Copies the bytes against the end of a private mapping and then makes them read-only. Since the
 * data is aligned to its end, any slack lies in front of it.
 */
#include "support/guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "common/address_sanitizer.h"

namespace itdb::test {

GuardedBytes::GuardedBytes(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up: 5000 bytes with 4096-byte pages take two pages, four with the guards, and start
    // 3192 bytes into the first. Empty input takes none and points at the second guard.
    const std::size_t pages = (bytes.size() + page - 1) / page;
    // A guard page, the pages of the bytes, a guard page.
    total_ = (pages + 2) * page;
    void *memory = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<std::uint8_t *>(memory);
    std::uint8_t *first = base_ + page;
    std::uint8_t *end = first + pages * page;
    if (pages > 0 && mprotect(first, pages * page, PROT_READ | PROT_WRITE) != 0) {
        // The destructor does not run when a constructor throws.
        munmap(base_, total_);
        throw std::bad_alloc();
    }
    std::uint8_t *data = end - bytes.size();
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    if (pages > 0) mprotect(first, pages * page, PROT_READ);
    if (data > first) ITDB_POISON(first, static_cast<std::size_t>(data - first));
    data_ = data;
}

GuardedBytes::~GuardedBytes() {
    // Poison left behind would affect a later mapping at the same address.
    ITDB_UNPOISON(base_, total_);
    munmap(base_, total_);
}

}  // namespace itdb::test

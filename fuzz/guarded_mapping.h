// Guarded file mappings for the fuzzer and the tests.
//
// A read-only mapping of a file is page-granular: bytes past the file's end
// up to the page boundary read as zeros, and no sanitizer knows where the
// file stops, so a read past the end goes unseen. Included with
// ITDB_GUARDED_MAPPING_DEFINE in exactly one source file of a program, this
// replaces mmap/munmap for the one pattern the reader uses (a whole regular
// file, read-only, private, at offset 0) with a copy of the file that ends
// exactly at an inaccessible page and starts right after one. A read past
// either end then faults at once, in any build; in an AddressSanitizer build
// the slack before the first byte is poisoned as well. Writes into the copy
// fault too, as they would on the real read-only mapping. Every other mmap
// call goes to the kernel unchanged.
#pragma once

#include <cstddef>

namespace itdb::guarded {

// On by default; tests may switch it off to compare with real mappings.
void Enable(bool on);
// Guarded mappings live now (made and not yet unmapped).
std::size_t LiveMappings();

}  // namespace itdb::guarded

#ifdef ITDB_GUARDED_MAPPING_DEFINE

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ITDB_GUARDED_MAPPING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITDB_GUARDED_MAPPING_ASAN 1
#endif
#endif
#ifdef ITDB_GUARDED_MAPPING_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace itdb::guarded {
namespace {

struct Region {
    std::uint8_t *data = nullptr;  // what the caller was given
    std::uint8_t *base = nullptr;  // the whole reservation, guards included
    std::size_t total = 0;
    std::size_t slack = 0;  // bytes between the front guard and data, just before it
};

// The reader holds one mapping at a time; a few slots leave room to spare.
constexpr int kSlots = 8;
Region g_regions[kSlots];
bool g_enabled = true;

void *KernelMmap(void *addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
    const long r = syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    return r == -1 ? MAP_FAILED : reinterpret_cast<void *>(r);
}

int KernelMunmap(void *addr, std::size_t length) { return static_cast<int>(syscall(SYS_munmap, addr, length)); }

bool ReadWhole(int fd, std::uint8_t *into, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void *GuardedCopy(std::size_t length, int fd) {
    int slot = 0;
    while (slot < kSlots && g_regions[slot].data) ++slot;
    if (slot == kSlots) return nullptr;

    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (length + page - 1) / page * page;
    const std::size_t total = page + dataPages + page;
    void *reserved = KernelMmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    auto *base = static_cast<std::uint8_t *>(reserved);
    std::uint8_t *dataStart = base + page + dataPages - length;
    if (mprotect(base + page, dataPages, PROT_READ | PROT_WRITE) != 0 || !ReadWhole(fd, dataStart, length) ||
        mprotect(base + page, dataPages, PROT_READ) != 0) {
        KernelMunmap(base, total);
        return nullptr;
    }
    Region &r = g_regions[slot];
    r.data = dataStart;
    r.base = base;
    r.total = total;
    r.slack = dataPages - length;
#ifdef ITDB_GUARDED_MAPPING_ASAN
    if (r.slack) ASAN_POISON_MEMORY_REGION(dataStart - r.slack, r.slack);
#endif
    return dataStart;
}

}  // namespace

void Enable(bool on) { g_enabled = on; }

std::size_t LiveMappings() {
    std::size_t n = 0;
    for (const Region &r : g_regions) n += r.data ? 1 : 0;
    return n;
}

}  // namespace itdb::guarded

extern "C" void *mmap(void *addr, std::size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    using namespace itdb::guarded;
    struct stat st;
    if (g_enabled && !addr && length > 0 && prot == PROT_READ && flags == MAP_PRIVATE && fd >= 0 && offset == 0 &&
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == length) {
        if (void *copy = GuardedCopy(length, fd)) return copy;
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return KernelMmap(addr, length, prot, flags, fd, offset);
}

extern "C" int munmap(void *addr, std::size_t length) noexcept {
    using namespace itdb::guarded;
    for (Region &r : g_regions) {
        if (r.data != addr || !addr) continue;
#ifdef ITDB_GUARDED_MAPPING_ASAN
        // Shadow outlives the pages: a later mapping here must not look poisoned.
        if (r.slack) ASAN_UNPOISON_MEMORY_REGION(r.data - r.slack, r.slack);
#endif
        const int result = KernelMunmap(r.base, r.total);
        r = Region{};
        return result;
    }
    return KernelMunmap(addr, length);
}

#endif  // ITDB_GUARDED_MAPPING_DEFINE

#include "measure.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace itdb::bench {

// statm counts pages, so 500 resident pages of 4096 bytes give 2048000. An unreadable file gives
// 0.
std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return 0;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void TrimHeap() { malloc_trim(0); }

void PopulateHugePages(void *p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
}

void BackFreshMemory(std::uint64_t bytes) {
    // A smaller run takes again within milliseconds what the one before it
    // gave back, before any of it is reported; populating more than it
    // takes would only push its own pages out of the caches.
    constexpr std::uint64_t kReportedFrom = std::uint64_t{256} << 20;
    if (bytes < kReportedFrom) return;
    // A margin over what the run asks for: the host's table, the C
    // library's own blocks.
    constexpr std::uint64_t kMargin = std::uint64_t{64} << 20;
    const auto size = static_cast<std::size_t>(bytes + bytes / 4 + kMargin);
    void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    PopulateHugePages(memory, size);
#ifndef MADV_POPULATE_WRITE
    std::memset(memory, 0, size);
#endif
    munmap(memory, size);
}

StdoutRedirect::StdoutRedirect(const std::string &path) {
    std::fflush(stdout);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        close(fd);
        throw std::runtime_error("cannot redirect standard output");
    }
    // Descriptor 1 now refers to the file by itself, so the redirect survives this close.
    close(fd);
}

StdoutRedirect::~StdoutRedirect() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
}

}  // namespace itdb::bench

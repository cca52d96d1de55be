// What the benchmarks measure besides time: the memory the process holds,
// and standard output sent elsewhere while a benchmark prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace itdb::bench {

// Resident bytes of the whole process, from /proc/self/statm.
std::uint64_t ResidentBytes();
// Minor page faults of the process so far (getrusage).
long MinorFaults();
// Gives freed heap back to the system so that resident memory measured next
// grows only with what is allocated from here on.
void TrimHeap();
// Offers bytes at p to the kernel as huge pages and faults them all in with
// one call, where the kernel can (else they come as they are touched).
void PopulateHugePages(void *p, std::size_t bytes);
// Has the machine's free memory backed for a run that takes about bytes of
// fresh memory, untimed: on a virtual machine that reports free memory to
// its host (free page reporting, as this one does), memory freed a few
// seconds ago is no longer backed, and the next run to fault it in pays the
// host's cost too, several times the kernel's own. Populating and unmapping
// that much just before puts backed pages at the front of the free lists,
// so that the run measured, the library's or its floor's, pays the
// kernel's cost only. Only runs of at least 256 MiB are prepared: the
// million-track open, whose one or two runs a repetition follow seconds of
// other benchmarks.
void BackFreshMemory(std::uint64_t bytes);

// Sends standard output to path for its lifetime; the stream is flushed
// on both edges so nothing printed before or inside leaks across.
class StdoutRedirect {
public:
    explicit StdoutRedirect(const std::string &path);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect &) = delete;
    StdoutRedirect &operator=(const StdoutRedirect &) = delete;

private:
    int saved_ = -1;
};

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace itdb::bench

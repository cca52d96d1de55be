// Every record and text the library owns is allocated through here, and so
// is the working memory of a call.
//
// While a database is read, records and texts are carved one after the
// other from large blocks (an arena) and given back all at once when the
// database is closed: a database of 100,000 tracks holds over a million of
// them, and one malloc and one free each cost more than the rest of the
// walk. Every allocation of a read comes from its arena, whatever its size,
// so closing the database gives back all of it. Outside a read records and
// texts come from malloc one by one.
//
// The kernel clears every fresh page before it hands it over, which costs
// about as much as the walk fills. An arena told to fetch ahead has a
// helper thread map and populate its next blocks while the walk fills the
// current one, once the arena holds a few MiB; the helper only maps and
// touches pages, and is joined when the scope ends.
//
// In AddressSanitizer builds the arena stays on, with the unused end of
// every block and a red zone after every carving poisoned, so that the
// allocator the library ships is the one the sanitizer checks.
#pragma once

#include <cstddef>

namespace itdb {

void *AllocZeroed(std::size_t size);
void *AllocBytes(std::size_t size);

// Frees what AllocZeroed or AllocBytes gave. During a read, a block carved
// from that read's arena is left to its arena. Outside a read p must come
// from malloc: what a read carved goes back only with its arena
// (ReleaseArenaOf).
void FreeAllocation(void *p);

// Working memory of one call (buffers, the inflater's state): always from
// malloc, never from the arena; may fail under the test hook.
void *AllocWorking(std::size_t size);
void FreeWorking(void *p);

enum class FetchAhead { kNo, kYes };

// While one lives, allocations are carved from a new arena. The arena
// outlives the scope: ReleaseArenaOf gives it back. With FetchAhead::kYes a
// helper thread may fetch its blocks ahead; it has ended, and the blocks
// it fetched that were not used are gone, when the scope ends.
class ArenaScope {
public:
    explicit ArenaScope(FetchAhead ahead = FetchAhead::kNo);
    ~ArenaScope();
    ArenaScope(const ArenaScope &) = delete;
    ArenaScope &operator=(const ArenaScope &) = delete;

private:
    void *arena_;
};

// If p was carved from an arena, gives back every block of that arena
// (everything carved from it is gone) and returns true; otherwise false.
bool ReleaseArenaOf(const void *p);

// What the arena that holds p has: bytes carved (as laid out, alignment and
// red zones included), bytes of its blocks, and how many of its blocks the
// helper fetched ahead. False when p is no arena's.
struct ArenaUsage {
    std::size_t carved = 0;
    std::size_t held = 0;
    std::size_t fetchedAhead = 0;
};
bool ArenaUsageOf(const void *p, ArenaUsage &usage);

// Test hook, consulted before every allocation (working memory or not):
// true makes it fail. Only the test program defines it; in the library it
// stays a null weak reference, so the shipped plug-in carries no trace of
// it.
[[gnu::weak, gnu::visibility("hidden")]] bool AllocationFails(bool working);

}  // namespace itdb

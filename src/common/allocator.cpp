#include "common/allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/address_sanitizer.h"

namespace itdb {
namespace {

bool TestHookFails(bool working) { return AllocationFails && AllocationFails(working); }

// Each block is a sixteenth of what the arena holds so far, from 16 KiB up to
// 2 MiB (which the kernel can back with one huge page): the unused end of
// the newest block stays a small share of a database of any size.
constexpr std::size_t kSmallestBlock = std::size_t{16} << 10;
constexpr std::size_t kLargestBlock = std::size_t{2} << 20;
// Anything larger gets a block of its own in the arena (texts are at most
// 4 KiB), so that a large carving does not waste the newest block's end.
constexpr std::size_t kLargestCarving = std::size_t{8} << 10;
// The strictest alignment any record needs (its pointers and 64-bit
// fields); texts need none. It is also the sanitizer's shadow granule, so
// every carving starts on a granule of its own.
constexpr std::size_t kAlignment = 8;
// Poisoned bytes after every carving, where the sanitizer is there to see
// them: an overrun of one text lands there, not in the next.
constexpr std::size_t kRedZone = kAddressSanitizer ? 16 : 0;

struct Block {
    Block *next;       // in its arena, newest first
    std::size_t size;  // header included
};

struct Arena {
    Block *blocks = nullptr;  // the first one is the newest
    char *next = nullptr;     // free space of the newest block
    char *end = nullptr;
    std::size_t held = 0;  // bytes of all blocks
    // Every arena not yet released, to find the one that holds an address
    // (disguised links).
    std::uintptr_t prevLive = 0;
    std::uintptr_t nextLive = 0;
};

// The list of live arenas holds them disguised, so that the leak checkers
// do not count an arena as reachable through it: only its records keep it,
// and a database never closed is reported as a leak.
std::uintptr_t Disguise(Arena *a) { return a ? ~reinterpret_cast<std::uintptr_t>(a) : 0; }
Arena *Undisguise(std::uintptr_t v) { return v ? reinterpret_cast<Arena *>(~v) : nullptr; }

std::uintptr_t g_live = 0;
Arena *g_active = nullptr;

constexpr std::size_t RoundUp(std::size_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }
constexpr std::size_t HeaderSize() { return RoundUp(sizeof(Block)); }
static_assert(kLargestCarving + HeaderSize() <= kSmallestBlock, "a carving must fit the smallest block");

char *Start(Block *b) { return reinterpret_cast<char *>(b) + HeaderSize(); }

bool Holds(const Arena &a, const void *p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const Block *b = a.blocks; b; b = b->next) {
        const auto start = reinterpret_cast<std::uintptr_t>(b);
        if (address >= start && address - start < b->size) return true;
    }
    return false;
}

// A block whose space after the header is poisoned until carved.
Block *NewBlock(std::size_t size) {
    void *memory = size == kLargestBlock ? std::aligned_alloc(kLargestBlock, size) : std::malloc(size);
    if (!memory) return nullptr;
#ifdef MADV_HUGEPAGE
    if (size == kLargestBlock) madvise(memory, size, MADV_HUGEPAGE);
#endif
    auto *b = static_cast<Block *>(memory);
    b->next = nullptr;
    b->size = size;
    ITDB_POISON(Start(b), size - HeaderSize());
    return b;
}

bool Grow(Arena &a) {
    std::size_t size = a.held / 16;
    if (size < kSmallestBlock) size = kSmallestBlock;
    if (size > kLargestBlock) size = kLargestBlock;
    size = (size + 4095) & ~std::size_t{4095};
    Block *b = NewBlock(size);
    if (!b) return false;
    b->next = a.blocks;
    a.blocks = b;
    a.held += size;
    a.next = Start(b);
    a.end = reinterpret_cast<char *>(b) + size;
    return true;
}

// A carving too large for the blocks: a block of its own, linked behind the
// newest so that the newest block's free space stays in use.
void *CarveAlone(Arena &a, std::size_t need) {
    Block *b = NewBlock(HeaderSize() + need);
    if (!b) return nullptr;
    if (a.blocks) {
        b->next = a.blocks->next;
        a.blocks->next = b;
    } else {
        a.blocks = b;  // no free space yet: the next carving grows
    }
    a.held += b->size;
    return Start(b);
}

void *Carve(Arena &a, std::size_t size) {
    const std::size_t need = RoundUp(size + kRedZone);
    void *p = nullptr;
    if (need > kLargestCarving) {
        p = CarveAlone(a, need);
    } else {
        if (static_cast<std::size_t>(a.end - a.next) < need && !Grow(a)) return nullptr;
        p = a.next;
        a.next += need;
    }
    if (p) ITDB_UNPOISON(p, size);
    return p;
}

void Release(Arena *arena) {
    for (Block *b = arena->blocks; b;) {
        Block *next = b->next;
        ITDB_UNPOISON(b, b->size);
        std::free(b);
        b = next;
    }
    if (Arena *prev = Undisguise(arena->prevLive))
        prev->nextLive = arena->nextLive;
    else
        g_live = arena->nextLive;
    if (Arena *next = Undisguise(arena->nextLive)) next->prevLive = arena->prevLive;
    if (g_active == arena) g_active = nullptr;
    delete arena;
}

// From the arena while a read is on, else from malloc.
void *Allocate(std::size_t size, bool zeroed) {
    if (TestHookFails(false)) return nullptr;
    if (!g_active) return zeroed ? std::calloc(1, size) : std::malloc(size);
    void *p = Carve(*g_active, size == 0 ? 1 : size);
    // Blocks are not zero when malloc hands back memory it had before.
    if (p && zeroed) std::memset(p, 0, size);
    return p;
}

}  // namespace

void *AllocZeroed(std::size_t size) { return Allocate(size, true); }

void *AllocBytes(std::size_t size) { return Allocate(size, false); }

void FreeAllocation(void *p) {
    if (!p) return;
    // A text a read replaces was carved by that read: only the active
    // arena's blocks need a look.
    if (g_active && Holds(*g_active, p)) return;
    std::free(p);
}

void *AllocWorking(std::size_t size) {
    if (TestHookFails(true)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void FreeWorking(void *p) { std::free(p); }

ArenaScope::ArenaScope() : arena_(nullptr) {
    if (g_active) return;
    auto *arena = new (std::nothrow) Arena;
    // Without one, allocations simply come from malloc.
    if (!arena) return;
    arena->nextLive = g_live;
    if (Arena *next = Undisguise(g_live)) next->prevLive = Disguise(arena);
    g_live = Disguise(arena);
    g_active = arena;
    arena_ = arena;
}

ArenaScope::~ArenaScope() {
    auto *arena = static_cast<Arena *>(arena_);
    // Released already, from within the scope.
    if (!arena || g_active != arena) return;
    g_active = nullptr;
    // Nothing was carved: nothing will ever release it.
    if (!arena->blocks) Release(arena);
}

bool ReleaseArenaOf(const void *p) {
    if (!p) return false;
    // Once per close, over the arenas of the databases open (one, as a rule).
    for (Arena *a = Undisguise(g_live); a; a = Undisguise(a->nextLive)) {
        if (Holds(*a, p)) {
            Release(a);
            return true;
        }
    }
    return false;
}

}  // namespace itdb

#include "common/allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace itdb {
namespace {

unsigned long g_countdown = 0;
bool g_sticky = false;

bool ShouldFail() {
    if (g_countdown == 0) return false;
    if (--g_countdown == 0) {
        if (g_sticky) g_countdown = 1;
        return true;
    }
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kArenaEnabled = false;  // the sanitizer must see every object
#else
constexpr bool kArenaEnabled = true;
#endif

// Each block is a sixteenth of what the arena holds so far, from 16 KiB up to
// 2 MiB (which the kernel can back with one huge page): the unused end of
// the newest block stays a small share of a database of any size.
constexpr std::size_t kSmallestBlock = std::size_t{16} << 10;
constexpr std::size_t kLargestBlock = std::size_t{2} << 20;
// Anything larger comes from malloc (texts are at most 4 KiB); it must
// fit the smallest block.
constexpr std::size_t kLargestCarving = std::size_t{8} << 10;
// The strictest alignment any record needs (its pointers and 64-bit
// fields); texts need none.
constexpr std::size_t kAlignment = 8;

struct Block {
    Block *nextInArena;
    // Every live block of every arena, to tell whether an address is ours.
    Block *prevLive;
    Block *nextLive;
    struct Arena *arena;
    std::size_t size;  // header included
};

struct Arena {
    Block *blocks = nullptr;  // newest first
    char *next = nullptr;     // free space of the newest block
    char *end = nullptr;
    std::size_t held = 0;  // bytes of all blocks
};

Block *g_live = nullptr;
Arena *g_active = nullptr;

constexpr std::size_t HeaderSize() { return (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment; }

void Unlink(Block *b) {
    if (b->prevLive)
        b->prevLive->nextLive = b->nextLive;
    else
        g_live = b->nextLive;
    if (b->nextLive) b->nextLive->prevLive = b->prevLive;
}

bool Grow(Arena &a, std::size_t need) {
    std::size_t size = a.held / 16;
    if (size < kSmallestBlock) size = kSmallestBlock;
    if (size > kLargestBlock) size = kLargestBlock;
    size = (size + 4095) & ~std::size_t{4095};
    void *memory = size == kLargestBlock ? std::aligned_alloc(kLargestBlock, size) : std::malloc(size);
    if (!memory) return false;
#ifdef MADV_HUGEPAGE
    if (size == kLargestBlock) madvise(memory, size, MADV_HUGEPAGE);
#endif
    auto *b = static_cast<Block *>(memory);
    b->nextInArena = a.blocks;
    b->prevLive = nullptr;
    b->nextLive = g_live;
    if (g_live) g_live->prevLive = b;
    g_live = b;
    b->arena = &a;
    b->size = size;
    a.blocks = b;
    a.held += size;
    a.next = static_cast<char *>(memory) + HeaderSize();
    a.end = static_cast<char *>(memory) + size;
    return static_cast<std::size_t>(a.end - a.next) >= need;
}

void *Carve(Arena &a, std::size_t size) {
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (static_cast<std::size_t>(a.end - a.next) < rounded && !Grow(a, rounded)) return nullptr;
    void *p = a.next;
    a.next += rounded;
    return p;
}

Block *BlockOf(const void *p) {
    if (!p) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (Block *b = g_live; b; b = b->nextLive) {
        const auto start = reinterpret_cast<std::uintptr_t>(b);
        if (address >= start && address - start < b->size) return b;
    }
    return nullptr;
}

// From the arena while a read is on, else from malloc.
void *Allocate(std::size_t size, bool zeroed) {
    if (ShouldFail()) return nullptr;
    if (g_active && size <= kLargestCarving) {
        void *p = Carve(*g_active, size == 0 ? 1 : size);
        // Blocks are not zero when malloc hands back memory it had before.
        if (p && zeroed) std::memset(p, 0, size);
        return p;
    }
    return zeroed ? std::calloc(1, size) : std::malloc(size);
}

}  // namespace

void *AllocZeroed(std::size_t size) { return Allocate(size, true); }

void *AllocBytes(std::size_t size) { return Allocate(size, false); }

void *AllocWorking(std::size_t size) {
    if (ShouldFail()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void FreeWorking(void *p) { std::free(p); }

void FreeAllocation(void *p) {
    if (!p || BlockOf(p)) return;
    std::free(p);
}

ArenaScope::ArenaScope() : arena_(nullptr) {
    if (!kArenaEnabled || g_active) return;
    auto *arena = new (std::nothrow) Arena;
    // Without one, allocations simply come from malloc.
    if (!arena) return;
    g_active = arena;
    arena_ = arena;
}

ArenaScope::~ArenaScope() {
    auto *arena = static_cast<Arena *>(arena_);
    if (!arena) return;
    g_active = nullptr;
    // Nothing was carved: nothing will ever release it.
    if (!arena->blocks) delete arena;
}

bool ReleaseArenaOf(const void *p) {
    Block *owner = BlockOf(p);
    if (!owner) return false;
    Arena *arena = owner->arena;
    for (Block *b = arena->blocks; b;) {
        Block *next = b->nextInArena;
        Unlink(b);
        std::free(b);
        b = next;
    }
    if (g_active == arena) g_active = nullptr;
    delete arena;
    return true;
}

void FailAllocationAfter(unsigned long count, bool sticky) {
    g_countdown = count;
    g_sticky = sticky;
}

}  // namespace itdb

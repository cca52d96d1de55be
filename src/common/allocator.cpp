#include "common/allocator.h"

#include <pthread.h>
#include <signal.h>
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
constexpr std::size_t kPage = 4096;
// The helper starts once the arena holds this much (blocks are then 128
// KiB): a small database is read before a thread would have started.
constexpr std::size_t kFetchAheadFrom = std::size_t{2} << 20;
// Blocks the helper keeps ready: the walk fills a 2 MiB block in about a
// millisecond, and a few in hand absorb the helper being scheduled late.
constexpr int kBlocksAhead = 4;

struct Block {
    Block *next;       // in its arena, newest first
    std::size_t size;  // header included
    bool mapped;       // fresh from mmap (zero), given back with munmap
};

// Blocks fetched ahead, in the order the arena will use them.
struct Ahead {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    bool running = false;            // started and not yet joined
    bool tried = false;              // a start was tried: never a second one
    bool stop = false;               // the helper is asked to end
    void *ready[kBlocksAhead] = {};  // 2 MiB blocks, populated
    int first = 0;
    int count = 0;
    std::size_t fetched = 0;  // blocks the arena took from the helper
};

struct Arena {
    Block *blocks = nullptr;  // the first one is the newest
    char *next = nullptr;     // free space of the newest block
    char *end = nullptr;
    bool newestZero = false;  // the newest block's free space is zero
    std::size_t held = 0;     // bytes of all blocks
    std::size_t grown = 0;    // bytes of the blocks Grow added (not those carved alone)
    std::size_t carved = 0;
    bool fetchAhead = false;
    Ahead ahead;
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

// The live arena that carved p, if any: looked for once per close, over the
// arenas of the databases open (one, as a rule).
Arena *ArenaHolding(const void *p) {
    if (!p) return nullptr;
    for (Arena *a = Undisguise(g_live); a; a = Undisguise(a->nextLive))
        if (Holds(*a, p)) return a;
    return nullptr;
}

// The size of the block Grow adds after grown bytes of such blocks, without
// the helper: a sixteenth of them.
std::size_t BlockSizeAfter(std::size_t grown) {
    std::size_t size = grown / 16;
    if (size < kSmallestBlock) size = kSmallestBlock;
    if (size > kLargestBlock) size = kLargestBlock;
    return (size + kPage - 1) & ~(kPage - 1);
}

// Gives the block's space after the header to the sanitizer to watch until
// carved.
Block *InitBlock(void *memory, std::size_t size, bool mapped) {
    auto *b = static_cast<Block *>(memory);
    b->next = nullptr;
    b->size = size;
    b->mapped = mapped;
    ITDB_POISON(Start(b), size - HeaderSize());
    return b;
}

Block *NewBlock(std::size_t size) {
    void *memory = size == kLargestBlock ? std::aligned_alloc(kLargestBlock, size) : std::malloc(size);
    if (!memory) return nullptr;
#ifdef MADV_HUGEPAGE
    if (size == kLargestBlock) madvise(memory, size, MADV_HUGEPAGE);
#endif
    return InitBlock(memory, size, false);
}

// Fresh pages, already cleared by the kernel and in place: a 2 MiB block on
// a 2 MiB boundary, so that one huge page can back it.
void *MapPopulated(std::size_t size) {
    const bool huge = size == kLargestBlock;
    const std::size_t span = huge ? size + kLargestBlock : size;
    void *mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto *p = static_cast<char *>(mapping);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const std::size_t head = ((address + kLargestBlock - 1) & ~(kLargestBlock - 1)) - address;
        if (head) munmap(p, head);
        if (span - head - size) munmap(p + head + size, span - head - size);
        p += head;
#ifdef MADV_HUGEPAGE
        madvise(p, size, MADV_HUGEPAGE);
#endif
    }
#ifdef MADV_POPULATE_WRITE
    if (madvise(p, size, MADV_POPULATE_WRITE) == 0) return p;
#endif
    // Older kernels: one write per page faults it in.
    for (std::size_t i = 0; i < size; i += kPage) static_cast<volatile char *>(p)[i] = 0;
    return p;
}

void GiveBack(Block *b) {
    ITDB_UNPOISON(b, b->size);
    if (b->mapped)
        munmap(b, b->size);
    else
        std::free(b);
}

// The helper: keeps the next blocks the arena will add mapped and
// populated. It touches nothing but the pages it maps.
void *FetchAheadLoop(void *context) {
    Ahead &ahead = *static_cast<Ahead *>(context);
    pthread_mutex_lock(&ahead.mutex);
    while (!ahead.stop) {
        if (ahead.count == kBlocksAhead) {
            pthread_cond_wait(&ahead.changed, &ahead.mutex);
            continue;
        }
        pthread_mutex_unlock(&ahead.mutex);
        void *memory = MapPopulated(kLargestBlock);
        pthread_mutex_lock(&ahead.mutex);
        if (!memory) break;
        ahead.ready[(ahead.first + ahead.count) % kBlocksAhead] = memory;
        ++ahead.count;
    }
    pthread_mutex_unlock(&ahead.mutex);
    return nullptr;
}

// The helper runs with every signal blocked, so that none of the host's
// handlers ever runs on it.
void StartFetchingAhead(Ahead &ahead) {
    ahead.tried = true;
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &saved) != 0) return;
    ahead.running = pthread_create(&ahead.thread, nullptr, FetchAheadLoop, &ahead) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Ends and joins the helper, and unmaps the blocks it fetched that were not
// used.
void StopFetchingAhead(Ahead &ahead) {
    if (!ahead.running) return;
    pthread_mutex_lock(&ahead.mutex);
    ahead.stop = true;
    pthread_cond_signal(&ahead.changed);
    pthread_mutex_unlock(&ahead.mutex);
    pthread_join(ahead.thread, nullptr);
    ahead.running = false;
    for (; ahead.count > 0; --ahead.count, ahead.first = (ahead.first + 1) % kBlocksAhead)
        munmap(ahead.ready[ahead.first], kLargestBlock);
}

// A 2 MiB block, populated: the helper's next one, or, when it has none
// ready (it is behind, or could not map more), one mapped here. The walk
// never waits for the helper.
Block *FetchedBlock(Ahead &ahead) {
    void *memory = nullptr;
    pthread_mutex_lock(&ahead.mutex);
    if (ahead.count > 0) {
        memory = ahead.ready[ahead.first];
        ahead.first = (ahead.first + 1) % kBlocksAhead;
        --ahead.count;
        ++ahead.fetched;
        pthread_cond_signal(&ahead.changed);
    }
    pthread_mutex_unlock(&ahead.mutex);
    if (!memory) memory = MapPopulated(kLargestBlock);
    return memory ? InitBlock(memory, kLargestBlock, true) : nullptr;
}

// Once the helper runs, every new block is 2 MiB on a 2 MiB boundary, which
// one huge page backs: the kernel clears it several times faster than 512
// small pages. Out of line, as is CarveAlone: the carvings that fit the
// newest block, nearly all of them, then pay no frame for the rare ones.
[[gnu::noinline]] bool Grow(Arena &a) {
    if (a.fetchAhead && !a.ahead.tried && a.grown >= kFetchAheadFrom) StartFetchingAhead(a.ahead);
    Block *b = a.ahead.running ? FetchedBlock(a.ahead) : NewBlock(BlockSizeAfter(a.grown));
    if (!b) return false;
    b->next = a.blocks;
    a.blocks = b;
    a.held += b->size;
    a.grown += b->size;
    a.next = Start(b);
    a.end = reinterpret_cast<char *>(b) + b->size;
    a.newestZero = b->mapped;
    return true;
}

// A carving too large for the blocks: a block of its own, linked behind the
// newest so that the newest block's free space stays in use.
[[gnu::noinline]] void *CarveAlone(Arena &a, std::size_t need) {
    Block *b = NewBlock(HeaderSize() + need);
    if (!b) return nullptr;
    a.carved += need;
    if (a.blocks) {
        b->next = a.blocks->next;
        a.blocks->next = b;
    } else {
        a.blocks = b;  // no free space yet: the next carving grows
    }
    a.held += b->size;
    return Start(b);
}

// zero tells whether the carving is zero already: fresh pages never carved.
void *Carve(Arena &a, std::size_t size, bool &zero) {
    const std::size_t need = RoundUp(size + kRedZone);
    void *p = nullptr;
    zero = false;
    if (need > kLargestCarving) {
        p = CarveAlone(a, need);
    } else {
        if (static_cast<std::size_t>(a.end - a.next) < need && !Grow(a)) return nullptr;
        p = a.next;
        a.next += need;
        a.carved += need;
        zero = a.newestZero;
    }
    if (p) ITDB_UNPOISON(p, size);
    return p;
}

void Release(Arena *arena) {
    StopFetchingAhead(arena->ahead);
    for (Block *b = arena->blocks; b;) {
        Block *next = b->next;
        GiveBack(b);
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
    bool zero = false;
    void *p = Carve(*g_active, size == 0 ? 1 : size, zero);
    // Blocks are not zero when malloc hands back memory it had before.
    if (p && zeroed && !zero) std::memset(p, 0, size);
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

ArenaScope::ArenaScope(FetchAhead ahead) : arena_(nullptr) {
    if (g_active) return;
    auto *arena = new (std::nothrow) Arena;
    // Without one, allocations simply come from malloc.
    if (!arena) return;
    arena->fetchAhead = ahead == FetchAhead::kYes;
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
    StopFetchingAhead(arena->ahead);
    // Nothing was carved: nothing will ever release it.
    if (!arena->blocks) Release(arena);
}

bool ReleaseArenaOf(const void *p) {
    Arena *a = ArenaHolding(p);
    if (!a) return false;
    Release(a);
    return true;
}

bool ArenaUsageOf(const void *p, ArenaUsage &usage) {
    const Arena *a = ArenaHolding(p);
    if (!a) return false;
    usage.carved = a->carved;
    usage.held = a->held;
    usage.fetchedAhead = a->ahead.fetched;
    return true;
}

}  // namespace itdb

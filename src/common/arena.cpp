#include "common/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/address_sanitizer.h"
#include "common/allocator.h"

namespace itdb {

struct Arena::Block {
    Block *next;       // in its arena, newest first
    std::size_t size;  // header included
    bool mapped;       // fresh from mmap (zero), given back with munmap
    bool inRun;        // part of a run, given back with it
    void *heap;        // else what malloc gave, which holds the block
    // The first block of a run: the run's whole mapping.
    void *runBase;
    std::size_t runSize;
};

namespace {

using Block = Arena::Block;

// Each block is a sixteenth of what the arena holds so far, from 16 KiB on,
// until it holds 4 MiB; from then on every block is 2 MiB, and so is every
// block of an arena told to expect at least 1 MiB. Small databases
// stay on small blocks, which the C library hands back in place from one
// read to the next; in a large one the unused end of the newest block stays
// a small share, and heap blocks between 256 KiB and 2 MiB (faulted in a
// page at a time, cleared again for records, given back to the system at
// every close) would cost a fifth of its open (bench/README.md, "Choices
// measured").
constexpr std::size_t kSmallestBlock = std::size_t{16} << 10;
constexpr std::size_t kHugeBlock = std::size_t{2} << 20;
constexpr std::size_t kHugeBlocksFrom = std::size_t{4} << 20;
// Expected from here on, the first block is a populated 2 MiB one too:
// clearing one huge page beats faulting in a heap block of half its size
// and more (bench/README.md, "The small open").
constexpr std::size_t kHugeBlocksExpectedFrom = std::size_t{1} << 20;
constexpr std::size_t kAlignment = Arena::kAlignment;
constexpr std::size_t kRedZone = Arena::kRedZone;
constexpr std::size_t kPage = 4096;

constexpr std::size_t RoundUp(std::size_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }
constexpr std::size_t HeaderSize() { return RoundUp(sizeof(Block)); }
static_assert(RoundUp(kLargestCarving + kRedZone) + HeaderSize() <= kSmallestBlock,
              "the largest carving fits the smallest block");

char *Start(Block *b) { return reinterpret_cast<char *>(b) + HeaderSize(); }

constexpr std::size_t PageRoundUp(std::size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

// The size of the block added after held bytes of blocks, when expected
// bytes are expected in all.
std::size_t BlockSizeAfter(std::size_t held, std::size_t expected) {
    if (held >= kHugeBlocksFrom || expected >= kHugeBlocksExpectedFrom) return kHugeBlock;
    if (held == 0 && expected > kSmallestBlock) return PageRoundUp(expected);
    std::size_t size = held / 16;
    if (size < kSmallestBlock) size = kSmallestBlock;
    if (size > kHugeBlock) size = kHugeBlock;
    return PageRoundUp(size);
}

// Gives the block's space after the header to the sanitizer to watch until
// carved.
Block *InitBlock(void *memory, std::size_t size, bool mapped, void *heap = nullptr) {
    auto *b = static_cast<Block *>(memory);
    b->next = nullptr;
    b->size = size;
    b->mapped = mapped;
    b->inRun = false;
    b->heap = heap ? heap : memory;
    b->runBase = nullptr;
    b->runSize = 0;
    ITDB_POISON(Start(b), size - HeaderSize());
    return b;
}

// Offers the 2 MiB at p as one huge page and faults it all in with one
// call (as one huge page where the kernel has one), rather than a fault per
// page as the walk fills it. Without the calls the pages come as they are
// touched.
void PopulateBlock(void *p) {
#ifdef MADV_POPULATE_WRITE
    madvise(p, kHugeBlock, MADV_POPULATE_WRITE);
#endif
}

void PopulateHuge(void *p) {
#ifdef MADV_HUGEPAGE
    madvise(p, kHugeBlock, MADV_HUGEPAGE);
#endif
    PopulateBlock(p);
}

// 2 MiB blocks are taken from runs of address space set apart in one
// mapping, each block populated as it is taken: one mmap for many blocks
// rather than an mmap and two munmaps for each (100,000 tracks: 75 blocks,
// about 0.9 ms of an open of 40). A run holds what the arena still
// expects, at least kRunBlocksAtLeast and at most kRunBlocksAtMost blocks;
// what a run holds beyond the last block taken is address space only,
// never touched.
constexpr std::size_t kRunBlocksAtLeast = 4;
constexpr std::size_t kRunBlocksAtMost = 64;

std::size_t RunBlocks(std::size_t held, std::size_t expected) {
    const std::size_t remaining = expected > held ? (expected - held + kHugeBlock - 1) / kHugeBlock : 0;
    return std::clamp(remaining, kRunBlocksAtLeast, kRunBlocksAtMost);
}

// A run of that many 2 MiB blocks on a 2 MiB boundary, offered as huge pages;
// false when the mapping cannot be had.
bool MapRun(std::size_t blocks, char *&base, std::size_t &size) {
    const std::size_t span = (blocks + 1) * kHugeBlock;
    void *mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    auto *p = static_cast<char *>(mapping);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const std::size_t head = ((address + kHugeBlock - 1) & ~(kHugeBlock - 1)) - address;
    const std::size_t tail = span - head - blocks * kHugeBlock;
    if (head) munmap(p, head);
    if (tail) munmap(p + head + blocks * kHugeBlock, tail);
    base = p + head;
    size = blocks * kHugeBlock;
#ifdef MADV_HUGEPAGE
    madvise(base, size, MADV_HUGEPAGE);
#endif
    return true;
}

// A 2 MiB block on a 2 MiB boundary, fresh from the kernel (zero): a run
// of one.
Block *MapHugeBlock() {
    char *p = nullptr;
    std::size_t size = 0;
    if (!MapRun(1, p, size)) return nullptr;
    PopulateBlock(p);
    return InitBlock(p, kHugeBlock, true);
}

// An arena's first 2 MiB block: on a 2 MiB boundary inside twice that from
// the C library, populated in one call. In a fresh process the C library
// maps it and unmaps it at the close, as the arena's own mapping was; the
// free raises its mapping threshold past that size, so from the next open
// on it comes from the heap, which keeps it in place after the close: a
// host that opens again finds it populated, with no page to clear and no
// mapping to make (bench/README.md, "The small open"). Not zero: records
// carved from it are cleared.
Block *FirstHugeBlock() {
    void *memory = std::malloc(2 * kHugeBlock);
    if (!memory) return MapHugeBlock();
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    auto *p = reinterpret_cast<char *>((address + kHugeBlock - 1) & ~(kHugeBlock - 1));
    PopulateHuge(p);
    return InitBlock(p, kHugeBlock, false, memory);
}

// A block of size bytes, or, when none can be had, the largest smaller one
// the heap gives, down to the smallest block (which still holds the largest
// carving).
Block *NewBlock(std::size_t size, bool first) {
    if (size == kHugeBlock) {
        if (Block *b = first ? FirstHugeBlock() : MapHugeBlock()) return b;
    }
    for (; size >= kSmallestBlock; size /= 2) {
        if (void *memory = std::malloc(size)) return InitBlock(memory, size, false);
    }
    return nullptr;
}

void GiveBack(Block *b) {
    ITDB_UNPOISON(b, b->size);
    if (b->inRun) {
        // The run goes with its first block, the oldest of its blocks.
        if (b->runBase) munmap(b->runBase, b->runSize);
    } else if (b->mapped) {
        munmap(b, b->size);
    } else {
        std::free(b->heap);
    }
}

}  // namespace

Arena::~Arena() { Release(); }

Arena::Arena(Arena &&other) noexcept
    : blocks_(std::exchange(other.blocks_, nullptr)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      newestZero_(std::exchange(other.newestZero_, false)),
      held_(std::exchange(other.held_, 0)),
      carved_(std::exchange(other.carved_, 0)),
      expected_(std::exchange(other.expected_, 0)),
      runNext_(std::exchange(other.runNext_, nullptr)),
      runEnd_(std::exchange(other.runEnd_, nullptr)) {}

Arena &Arena::operator=(Arena &&other) noexcept {
    if (this != &other) {
        Release();
        blocks_ = std::exchange(other.blocks_, nullptr);
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        newestZero_ = std::exchange(other.newestZero_, false);
        held_ = std::exchange(other.held_, 0);
        carved_ = std::exchange(other.carved_, 0);
        expected_ = std::exchange(other.expected_, 0);
        runNext_ = std::exchange(other.runNext_, nullptr);
        runEnd_ = std::exchange(other.runEnd_, nullptr);
    }
    return *this;
}

void Arena::Release() {
    for (Block *b = blocks_; b;) {
        Block *next = b->next;
        GiveBack(b);
        b = next;
    }
    blocks_ = nullptr;
    next_ = end_ = nullptr;
    runNext_ = runEnd_ = nullptr;
    newestZero_ = false;
    held_ = carved_ = 0;
}

void Arena::GoBackTo(const Mark &mark) {
    // What was carved after the mark was written: no longer fresh zeros.
    const bool zero = carved_ == mark.carved && mark.newestZero;
    while (blocks_ && blocks_ != mark.block) {
        Block *next = blocks_->next;
        if (blocks_->inRun && !blocks_->runBase) {
            // Its run stays mapped for its older blocks: the block's pages
            // go, and its space is not taken again.
            ITDB_UNPOISON(blocks_, blocks_->size);
            madvise(blocks_, blocks_->size, MADV_DONTNEED);
        } else {
            // A run's first block takes the rest of the run along.
            if (blocks_->inRun) runNext_ = runEnd_ = nullptr;
            GiveBack(blocks_);
        }
        blocks_ = next;
    }
    next_ = mark.next;
    end_ = mark.end;
    held_ = mark.held;
    carved_ = mark.carved;
    newestZero_ = zero;
    if (next_) ITDB_POISON(next_, static_cast<std::size_t>(end_ - next_));
}

void *Arena::SpareEnd(std::size_t size) {
    if (blocks_ || expected_ < kHugeBlocksExpectedFrom || expected_ > kHugeBlock) return nullptr;
    const std::size_t spare = RoundUp(size);
    if (HeaderSize() + RoundUp(expected_) + spare > kHugeBlock) return nullptr;
    if (!Grow() || blocks_->size != kHugeBlock) return nullptr;
    end_ -= spare;
    ITDB_UNPOISON(end_, size);
    return end_;
}

void Arena::GiveBackSpareEnd(void *p, std::size_t size) { ITDB_POISON(p, RoundUp(size)); }

// Out of line: the carvings that fit the newest block, nearly all of them,
// then pay no frame for the rare ones that grow it.
// The next 2 MiB block of the newest run, a new run when it has none left;
// null when no run can be mapped.
Block *Arena::NextRunBlock() {
    char *base = nullptr;
    std::size_t size = 0;
    if (runNext_ == runEnd_) {
        if (!MapRun(RunBlocks(held_, expected_), base, size)) return nullptr;
        runNext_ = base;
        runEnd_ = base + size;
    }
    PopulateBlock(runNext_);
    Block *b = InitBlock(runNext_, kHugeBlock, true);
    b->inRun = true;
    b->runBase = base;
    b->runSize = size;
    runNext_ += kHugeBlock;
    return b;
}

[[gnu::noinline]] bool Arena::Grow() {
    const std::size_t size = BlockSizeAfter(held_, expected_);
    Block *b = size == kHugeBlock && blocks_ ? NextRunBlock() : nullptr;
    if (!b) b = NewBlock(size, blocks_ == nullptr);
    if (!b) return false;
    b->next = blocks_;
    blocks_ = b;
    held_ += b->size;
    next_ = Start(b);
    end_ = reinterpret_cast<char *>(b) + b->size;
    newestZero_ = b->mapped;
    return true;
}

}  // namespace itdb

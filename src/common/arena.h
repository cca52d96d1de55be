// The memory of one read's records and texts: carved one after the other
// from large blocks and given back all at once.
//
// A database of 100,000 tracks holds over a million records and texts, and
// one malloc and one free each would cost more than the rest of the walk.
// A read owns its arena and hands it to the open database when it ends;
// CloseiTunesDB gives it back (src/database/open_database.h).
//
// Blocks grow with what the arena holds, from 16 KiB; past 4 MiB every
// block is 2 MiB. A 2 MiB block lies on a 2 MiB boundary and is offered to
// the kernel as one huge page (MADV_HUGEPAGE), which it clears several
// times faster than 512 small pages and which spares the walk most TLB
// misses; after the first, such blocks are taken from runs of address space
// mapped many blocks at a time, each populated as it is taken. When such a mapping
// fails (an address-space limit, for one), smaller blocks from the heap are
// tried before the arena gives up. Everything runs on the caller's thread.
//
// A read tells its arena what to expect (Expect): from 1 MiB on every block
// is a 2 MiB one from the start, populated in one call, where a heap block
// of the same size was faulted in 4 KiB at a time in a host whose heap holds
// no free memory (a fresh process: about 450 faults, two thirds of a
// 1,000-track open); the read's window then goes in the first block's
// unused end (SpareEnd), so that it costs no faults of its own. That first
// 2 MiB block comes from the C library, which keeps it in place for a host
// that opens again (arena.cpp, FirstHugeBlock). Below 1 MiB
// the first block holds all of it, one heap block that the C library keeps
// in place from one read to the next (a large block freed at the top of its
// heap is not handed back to the kernel while it is smaller than the
// library's own trim threshold, which its last large free raised), where a
// run of growing blocks was given back and faulted in again at every read.
//
// In AddressSanitizer builds the unused end of every block and a red zone
// after every carving are poisoned, so that the allocator the library ships
// is the one the sanitizer checks.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "common/address_sanitizer.h"
#include "common/allocator.h"

namespace itdb {

// The largest carving an arena makes: records are a few hundred bytes and
// texts at most 4 KiB. Whoever carves checks its sizes against it at
// compile time.
inline constexpr std::size_t kLargestCarving = std::size_t{8} << 10;

// What an arena holds: bytes carved (as laid out, alignment and red zones
// included) and bytes of its blocks.
struct ArenaUsage {
    std::size_t carved = 0;
    std::size_t held = 0;
};

class Arena {
public:
    Arena() = default;
    // Gives back every block: everything carved from it is gone.
    ~Arena();
    Arena(Arena &&other) noexcept;
    Arena &operator=(Arena &&other) noexcept;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    // size (at most kLargestCarving) bytes, zeroed or not; null when no
    // block can be had, or the allocation-failure hook says so.
    void *Zeroed(std::size_t size) { return Carve(size, true); }
    // A zeroed record: on a heap block cleared with stores of its size,
    // which for a few hundred bytes beat the general clear's start-up.
    template <typename Record>
    Record *ZeroedRecord() {
        static_assert(sizeof(Record) >= 16 && sizeof(Record) <= kLargestCarving);
        void *p = Carve(sizeof(Record), false);
        if (p && !newestZero_) ClearWhole16s<sizeof(Record)>(static_cast<char *>(p));
        return static_cast<Record *>(p);
    }
    void *Bytes(std::size_t size) { return Carve(size, false); }

    // The newest carving p, of size bytes, keeps its first keep bytes and
    // gives the rest back to be carved again; its first written bytes may
    // have been written. Nothing changes when p is not the newest carving.
    void Shrink(void *p, std::size_t size, std::size_t keep, std::size_t written) {
        char *c = static_cast<char *>(p);
        const std::size_t had = Need(size);
        const std::size_t now = Need(keep);
        if (c + had != next_ || now >= had) return;
        // Fresh mapped space stays zero for the records carved from it.
        if (newestZero_ && written > now) std::memset(c + now, 0, (written < size ? written : size) - now);
        ITDB_POISON(c + keep, had - keep);
        next_ = c + now;
        carved_ -= had - now;
    }

    // About how many bytes the arena will be asked for; 0: not known.
    void Expect(std::size_t bytes) { expected_ = bytes; }

    // Before anything is carved: size bytes at the end of the first block,
    // set apart for working memory that goes before the arena does (the
    // read's window), when the block that holds what is expected holds
    // them too: a 2 MiB block with room to spare. Null otherwise, and
    // nothing is made. Given back with GiveBackSpareEnd.
    void *SpareEnd(std::size_t size);
    // The spare end p of size bytes is done with: it stays unused (and, in
    // AddressSanitizer builds, poisoned) until the arena is released; the
    // first block's free space stays fresh zeros for the records.
    void GiveBackSpareEnd(void *p, std::size_t size);

    // Gives back every block now; the arena can be carved from again.
    void Release();

    // A block's header; its carvings follow it.
    struct Block;

    // Where the arena stands, and every carving made after it given back
    // together: a record that could not be made whole takes no room.
    // Blocks added since the mark go back to the system; the rest of the
    // mark's block is carved again. A mark is good until an earlier one is
    // gone back to, or Release.
    struct Mark {
        Block *block;
        char *next;
        char *end;
        bool newestZero;
        std::size_t held;
        std::size_t carved;
    };
    Mark Position() const { return {blocks_, next_, end_, newestZero_, held_, carved_}; }
    void GoBackTo(const Mark &mark);

    bool Empty() const { return blocks_ == nullptr; }
    ArenaUsage Usage() const { return {carved_, held_}; }

    // The strictest alignment any record needs (its pointers and 64-bit
    // fields); texts need none. It is also the sanitizer's shadow granule,
    // so every carving starts on a granule of its own.
    static constexpr std::size_t kAlignment = 8;
    // Poisoned bytes after every carving, where the sanitizer is there to
    // see them: an overrun of one text lands there, not in the next.
    static constexpr std::size_t kRedZone = kAddressSanitizer ? 16 : 0;

private:
    // Inline: nearly every carving fits the newest block, and a call would
    // cost about as much as the carving.
    void *Carve(std::size_t size, bool zeroed) {
        if (HookFailsAllocation(false) || size > kLargestCarving) return nullptr;
        if (size == 0) size = 1;
        const std::size_t need = Need(size);
        if (static_cast<std::size_t>(end_ - next_) < need && !Grow()) return nullptr;
        char *p = next_;
        next_ += need;
        carved_ += need;
        ITDB_UNPOISON(p, size);
        // Fresh mapped pages are zero already; heap blocks may hold what the
        // C library had there before.
        if (zeroed && !newestZero_) std::memset(p, 0, size);
        return p;
    }
    bool Grow();
    Block *NextRunBlock();
    // Size bytes at p cleared sixteen at a time, the last store ending at
    // p + Size: straight-line stores, no call.
    template <std::size_t Size>
    static void ClearWhole16s(char *p) {
        using Chunk = unsigned char __attribute__((vector_size(16)));
        const Chunk zero{};
        [&]<std::size_t... I>(std::index_sequence<I...>) { (std::memcpy(p + 16 * I, &zero, sizeof zero), ...); }
        (std::make_index_sequence<Size / 16>{});
        if constexpr (Size % 16 != 0) std::memcpy(p + Size - 16, &zero, sizeof zero);
    }
    // What a carving of size bytes takes from its block.
    static constexpr std::size_t Need(std::size_t size) {
        return (size + kRedZone + kAlignment - 1) / kAlignment * kAlignment;
    }

    Block *blocks_ = nullptr;  // the first one is the newest
    char *next_ = nullptr;     // free space of the newest block
    char *end_ = nullptr;
    bool newestZero_ = false;  // the newest block's free space is zero
    std::size_t held_ = 0;     // bytes of all blocks
    std::size_t carved_ = 0;
    std::size_t expected_ = 0;
    // What is left of the newest run of address space set apart for 2 MiB
    // blocks (arena.cpp, NextRunBlock): none mapped per block.
    char *runNext_ = nullptr;
    char *runEnd_ = nullptr;
};

}  // namespace itdb

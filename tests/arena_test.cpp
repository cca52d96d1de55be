// The arena: what a read carves goes back with its arena; carvings asked
// zeroed are zero whatever block they come from; blocks sized from what it
// is told to expect; the newest carving gives back its end; blocks of 2 MiB are mapped
// on the caller's thread, with smaller heap blocks when no such mapping can
// be had; an open starts no thread; under AddressSanitizer the bytes around
// every carving are poisoned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/address_sanitizer.h"
#include "common/allocator.h"
#include "common/arena.h"
#include "support/failing_allocations.h"
#include "support/test_support.h"
#include "support/workload.h"

namespace itdb::test {
namespace {

bool AllZero(const char *p, std::size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// Over many 2 MiB blocks.
constexpr std::size_t kCarved = std::size_t{48} << 20;
constexpr std::size_t kPiece = 4096;

// Untold, and told to expect enough for a first 2 MiB block, which the C
// library keeps on its heap from the second release on and hands back to
// the next arena with what was written in it.
TEST(Arena, CarvingsAskedZeroedAreZeroAndCountedInItsUsage) {
    for (int round = 0; round < 6; ++round) {
        const std::size_t expected = round < 3 ? 0 : std::size_t{3} << 19;
        SCOPED_TRACE(
            std::string(round % 3 == 0 ? "fresh arena" : "after a release, on blocks the C library may hand back") +
            ", expected " + std::to_string(expected));
        Arena arena;
        arena.Expect(expected);
        for (std::size_t done = 0; done < kCarved; done += kPiece) {
            auto *p = static_cast<char *>(arena.Zeroed(kPiece));
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(AllZero(p, kPiece)) << "at " << done;
            std::memset(p, 0xFF, kPiece);
        }
        const ArenaUsage usage = arena.Usage();
        EXPECT_GE(usage.carved, kCarved);
        EXPECT_GE(usage.held, usage.carved);
        // Besides the carvings: the unused end of the newest block (at most
        // 2 MiB) and, in every block, a header and less than a piece.
        EXPECT_LT(usage.held - usage.carved, (std::size_t{2} << 20) + kCarved / 64);
        arena.Release();
        EXPECT_TRUE(arena.Empty());
        EXPECT_EQ(arena.Usage().held, 0u);
    }
}

// Told what to expect, the first block holds it all below 1 MiB, and from
// 1 MiB on every block is a 2 MiB one; untold, blocks start at 16 KiB.
TEST(Arena, ItsFirstBlockIsSizedFromWhatItExpects) {
    constexpr std::size_t kKiB = 1024;
    struct Case {
        std::size_t expected;
        std::size_t firstBlock;
    };
    for (const Case c :
         {Case{0, 16 * kKiB}, Case{1000, 16 * kKiB}, Case{100 * kKiB + 1, 104 * kKiB},
          Case{(1024 - 4) * kKiB, (1024 - 4) * kKiB}, Case{1024 * kKiB, 2048 * kKiB},
          Case{(4096 - 4) * kKiB, 2048 * kKiB}, Case{4096 * kKiB, 2048 * kKiB}, Case{150 * 1024 * kKiB, 2048 * kKiB}}) {
        SCOPED_TRACE("expected " + std::to_string(c.expected));
        Arena arena;
        arena.Expect(c.expected);
        ASSERT_NE(arena.Bytes(8), nullptr);
        EXPECT_EQ(arena.Usage().held, c.firstBlock);
        // Past the first block, blocks grow as they would have.
        while (arena.Usage().held == c.firstBlock) ASSERT_NE(arena.Bytes(kPiece), nullptr);
        const std::size_t second = arena.Usage().held - c.firstBlock;
        const std::size_t grown = std::max(16 * kKiB, (c.firstBlock / 16 + 4 * kKiB - 1) / (4 * kKiB) * (4 * kKiB));
        EXPECT_EQ(second, c.expected >= 1024 * kKiB ? 2048 * kKiB : grown);
    }
}

// A first 2 MiB block with room beyond what is expected lends its end to
// the read's window, apart from every carving; none other does.
TEST(Arena, AFirstHugeBlockLendsItsSpareEnd) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kWindow = 270 * 1024;
    for (const std::size_t expected : {kMiB / 2, 2 * kMiB - kWindow / 2, 8 * kMiB}) {
        SCOPED_TRACE("expected " + std::to_string(expected));
        Arena arena;
        arena.Expect(expected);
        EXPECT_EQ(arena.SpareEnd(kWindow), nullptr);
    }
    Arena arena;
    arena.Expect(3 * kMiB / 2);
    auto *spare = static_cast<char *>(arena.SpareEnd(kWindow));
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(arena.SpareEnd(kWindow), nullptr) << "lent twice";
    std::memset(spare, 0x5A, kWindow);
    // Carvings zeroed and not, past what was expected and into a second
    // block: none overlaps the spare end, and the zeroed ones are zero.
    for (std::size_t carved = 0; carved < 2 * kMiB; carved += kPiece) {
        auto *p = static_cast<char *>(carved % (2 * kPiece) ? arena.Bytes(kPiece) : arena.Zeroed(kPiece));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p + kPiece <= spare || p >= spare + kWindow) << "at " << carved;
        if (carved % (2 * kPiece) == 0) {
            ASSERT_TRUE(AllZero(p, kPiece)) << "at " << carved;
        }
    }
    EXPECT_EQ(arena.Usage().held, 4 * kMiB);
    arena.GiveBackSpareEnd(spare, kWindow);
#if defined(ITDB_ADDRESS_SANITIZER)
    EXPECT_TRUE(__asan_address_is_poisoned(spare));
    EXPECT_TRUE(__asan_address_is_poisoned(spare + kWindow - 1));
#endif
}

// Going back to a mark gives back what was carved after it, whole blocks
// and runs of them included: the arena's usage is the mark's again, and
// carvings made after are fresh (those asked zeroed are zero), many 2 MiB
// blocks on, across several runs.
TEST(Arena, GoingBackToAMarkGivesBackWhatCameAfter) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::size_t before : {std::size_t{0}, 3 * kMiB, 9 * kMiB}) {
        SCOPED_TRACE("mark after " + std::to_string(before) + " bytes");
        Arena arena;
        arena.Expect(6 * kMiB);
        for (std::size_t done = 0; done < before; done += kPiece) ASSERT_NE(arena.Zeroed(kPiece), nullptr);
        const Arena::Mark mark = arena.Position();
        const ArenaUsage atMark = arena.Usage();
        for (std::size_t done = 0; done < 24 * kMiB; done += kPiece) {
            auto *p = static_cast<char *>(arena.Zeroed(kPiece));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xFF, kPiece);
        }
        arena.GoBackTo(mark);
        EXPECT_EQ(arena.Usage().held, atMark.held);
        EXPECT_EQ(arena.Usage().carved, atMark.carved);
        for (std::size_t done = 0; done < 24 * kMiB; done += kPiece) {
            auto *p = static_cast<char *>(arena.Zeroed(kPiece));
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(AllZero(p, kPiece)) << "at " << done;
            std::memset(p, 0xA5, kPiece);
        }
        arena.Release();
        EXPECT_TRUE(arena.Empty());
    }
}

// The newest carving gives back its unused end: the next carving starts
// there, and one asked zeroed is zero even where the given-back bytes were
// written, on a fresh mapped block (zero already) as on a heap block. A
// carving that is no longer the newest keeps its size.
TEST(Arena, TheNewestCarvingGivesBackItsEnd) {
    for (const std::size_t expected : {std::size_t{0}, std::size_t{8} << 20}) {
        SCOPED_TRACE(expected ? "mapped block" : "heap block");
        Arena arena;
        arena.Expect(expected);
        auto *p = static_cast<char *>(arena.Bytes(300));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, 300);
        const std::size_t carved = arena.Usage().carved;
        arena.Shrink(p, 300, 10, 300);
        EXPECT_LT(arena.Usage().carved, carved - 256);
        EXPECT_TRUE(std::all_of(p, p + 10, [](char c) { return c == '\xAB'; }));
        auto *q = static_cast<char *>(arena.Zeroed(200));
        ASSERT_NE(q, nullptr);
        EXPECT_GE(q, p + 10);
        EXPECT_LT(q, p + 64);
        EXPECT_TRUE(AllZero(q, 200));
#if defined(ITDB_ADDRESS_SANITIZER)
        EXPECT_TRUE(__asan_address_is_poisoned(p + 10));
#endif

        auto *older = static_cast<char *>(arena.Bytes(100));
        auto *newer = static_cast<char *>(arena.Bytes(100));
        ASSERT_NE(older, nullptr);
        ASSERT_NE(newer, nullptr);
        arena.Shrink(older, 100, 1, 100);
        EXPECT_GE(static_cast<char *>(arena.Bytes(1)), newer + 100);
    }
}

TEST(Arena, AMovedArenaTakesItsBlocksAlong) {
    Arena first;
    auto *text = static_cast<char *>(first.Bytes(6));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "kept!", 6);
    Arena second = std::move(first);
    EXPECT_TRUE(first.Empty());  // NOLINT: a moved-from arena is empty by contract
    EXPECT_FALSE(second.Empty());
    EXPECT_STREQ(text, "kept!");
    Arena third;
    ASSERT_NE(third.Bytes(100), nullptr);
    // The assignment gives back what third held (the leak checkers see it).
    third = std::move(second);
    EXPECT_STREQ(text, "kept!");
    EXPECT_TRUE(second.Empty());  // NOLINT
}

TEST(Arena, RefusesACarvingLargerThanItsLargest) {
    Arena arena;
    EXPECT_NE(arena.Bytes(kLargestCarving), nullptr);
    EXPECT_EQ(arena.Bytes(kLargestCarving + 1), nullptr);
}

TEST(Arena, TheHookFailsEveryKindOfAllocation) {
    Arena arena;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        FailAllocationAfter(1);
        void *p = kind == 0 ? arena.Zeroed(8) : kind == 1 ? arena.Bytes(8) : AllocWorking(8);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(AllocationsCounted(), 1u);
        EXPECT_EQ(FailedAllocationWasWorking(), kind == 2);
        FailAllocationAfter(0);
    }
}

// Bytes of address space this process has mapped.
std::size_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs check in a child process whose address space may grow by at most
// room bytes; the child's exit status says whether check held.
bool HoldsUnderAddressLimit(std::size_t room, bool (*check)()) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{AddressSpace() + room, RLIM_INFINITY};
        _exit(setrlimit(RLIMIT_AS, &limit) == 0 && check() ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A limit on the address space counts the sanitizer's and valgrind's own
// reservations too: such runs say nothing of the library.
bool AddressLimitsMeanSomething() { return !kAddressSanitizer && HeapIsMeasurable(); }

// An arena that has grown to 2 MiB blocks, then finds no room for a 4 MiB
// span to align one in: it goes on with smaller blocks from the heap.
bool CarvesOnWithSmallerBlocks() {
    static Arena arena;
    for (std::size_t done = 0; done < kCarved; done += kPiece)
        if (!arena.Zeroed(kPiece)) return false;
    const rlimit limit{AddressSpace() + (std::size_t{3} << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    for (std::size_t done = 0; done < (std::size_t{5} << 19); done += kPiece) {
        auto *p = static_cast<char *>(arena.Zeroed(kPiece));
        if (!p || !AllZero(p, kPiece)) return false;
    }
    // And once nothing is left, a carving fails rather than the process.
    for (std::size_t done = 0; done < (std::size_t{8} << 20); done += kPiece)
        if (!arena.Zeroed(kPiece)) return true;
    return false;
}

TEST(Arena, FallsBackToSmallerBlocksWhenAHugeOneCannotBeMapped) {
    if (!AddressLimitsMeanSomething()) GTEST_SKIP() << "address-space limits are not the library's here";
    EXPECT_TRUE(HoldsUnderAddressLimit(std::size_t{1} << 30, CarvesOnWithSmallerBlocks));
}

// Threads of this process now.
std::size_t Threads() {
    std::size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists() ? 1 : 0;
    return n;
}

// The most threads seen from inside the allocations of a read.
std::size_t g_mostThreads = 0;
unsigned long g_observed = 0;
void NoteThreads() {
    if (g_observed++ % 64 == 0) g_mostThreads = std::max(g_mostThreads, Threads());
}

// About 4 MiB of records: the arena grows to 2 MiB blocks. With the trace
// and without, the open runs on the caller's thread alone and gives the
// same records.
TEST(Arena, AnOpenStartsNoThread) {
    TempDir dir;
    const std::string path = dir.File("workload.itdb");
    BuildWorkload(ShapeForTracks(3000)).WriteTo(path);
    const std::size_t before = Threads();
    std::vector<std::vector<std::string>> texts;
    for (const int debug : {0, 1}) {
        SCOPED_TRACE("g_fDebug " + std::to_string(debug));
        const Globals globals(debug, 0);
        g_mostThreads = 0;
        g_observed = 0;
        ObserveAllocations(NoteThreads);
        ItdbDatabase db{};
        int result;
        {
            // The trace goes nowhere.
            std::fflush(stdout);
            const int saved = dup(STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            close(null);
            result = OpeniTunesDB(path.c_str(), &db);
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
        ObserveAllocations(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_GT(g_observed, 0u);
        EXPECT_EQ(g_mostThreads, before);
        EXPECT_EQ(Threads(), before);
        // Both ways give the same records and texts.
        std::vector<std::string> &got = texts.emplace_back();
        for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) {
            got.emplace_back(reinterpret_cast<const char *>(&t->header), sizeof t->header);
            got.emplace_back(t->strings.szTitle ? t->strings.szTitle : "(none)");
            got.emplace_back(t->strings.szPath ? t->strings.szPath : "(none)");
        }
        for (const ItdbPlaylist *p = db.pFirstPlaylist; p; p = p->pNext)
            for (const ItdbPlaylistItem *i = p->pFirstItem; i; i = i->pNext)
                got.emplace_back(reinterpret_cast<const char *>(&i->header), sizeof i->header);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_GT(texts[0].size(), 9000u);
    EXPECT_TRUE(texts[0] == texts[1]);
}

#if defined(ITDB_ADDRESS_SANITIZER)
TEST(Arena, TheSanitizerSeesPastTheEndOfEveryCarving) {
    Arena arena;
    auto *first = static_cast<char *>(arena.Bytes(5));
    auto *second = static_cast<char *>(arena.Bytes(40));
    auto *large = static_cast<char *>(arena.Bytes(kLargestCarving));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(large, nullptr);
    struct Case {
        char *p;
        std::size_t size;
    };
    for (const Case c : {Case{first, 5}, Case{second, 40}, Case{large, kLargestCarving}}) {
        SCOPED_TRACE(c.size);
        EXPECT_FALSE(__asan_address_is_poisoned(c.p));
        EXPECT_FALSE(__asan_address_is_poisoned(c.p + c.size - 1));
        for (std::size_t past = 0; past < 16; ++past) EXPECT_TRUE(__asan_address_is_poisoned(c.p + c.size + past));
    }
}
#endif

}  // namespace
}  // namespace itdb::test

// The allocator: what a read carves goes back with its arena, whatever its
// size; working memory never comes from an arena; under AddressSanitizer
// the bytes around every carving are poisoned; the helper that fetches
// blocks ahead lives only inside its scope and never while the trace is on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/address_sanitizer.h"
#include "common/allocator.h"
#include "support/failing_allocations.h"
#include "support/test_support.h"
#include "support/workload.h"

namespace itdb::test {
namespace {

TEST(Allocator, EveryAllocationOfAReadGoesBackWithItsArena) {
    void *small = nullptr;
    void *large = nullptr;
    void *working = nullptr;
    {
        const ArenaScope arena;
        small = AllocZeroed(24);
        // Larger than any block the arena starts with.
        large = AllocBytes(std::size_t{64} << 10);
        working = AllocWorking(64);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        ASSERT_NE(working, nullptr);
        std::memset(large, 1, std::size_t{64} << 10);
        // Left to the arena during the read.
        FreeAllocation(small);
    }
    EXPECT_FALSE(ReleaseArenaOf(working));
    FreeWorking(working);
    // The large one is the arena's too: releasing through it frees the
    // small one as well (the leak checkers would see either left over).
    EXPECT_TRUE(ReleaseArenaOf(large));
    EXPECT_FALSE(ReleaseArenaOf(small));
}

TEST(Allocator, OutsideAReadAllocationsComeFromMalloc) {
    void *p = AllocBytes(16);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ReleaseArenaOf(p));
    FreeAllocation(p);
    EXPECT_FALSE(ReleaseArenaOf(nullptr));
}

TEST(Allocator, TheHookFailsEveryKindOfAllocation) {
    const ArenaScope arena;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        FailAllocationAfter(1);
        void *p = kind == 0 ? AllocZeroed(8) : kind == 1 ? AllocBytes(8) : AllocWorking(8);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(AllocationsCounted(), 1u);
        EXPECT_EQ(FailedAllocationWasWorking(), kind == 2);
        FailAllocationAfter(0);
    }
}

// Threads of this process now.
std::size_t Threads() {
    std::size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists() ? 1 : 0;
    return n;
}

bool AllZero(const char *p, std::size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// Far past the point where the helper starts, and over many 2 MiB blocks.
constexpr std::size_t kCarved = std::size_t{24} << 20;
constexpr std::size_t kPiece = 4096;

TEST(Allocator, TheHelperFetchingAheadLivesOnlyWithinItsScope) {
    const std::size_t before = Threads();
    for (const FetchAhead ahead : {FetchAhead::kNo, FetchAhead::kYes, FetchAhead::kYes}) {
        SCOPED_TRACE(ahead == FetchAhead::kYes ? "fetching ahead" : "not fetching ahead");
        void *first = nullptr;
        std::size_t most = 0;
        {
            const ArenaScope arena(ahead);
            for (std::size_t done = 0; done < kCarved; done += kPiece) {
                auto *p = static_cast<char *>(AllocZeroed(kPiece));
                ASSERT_NE(p, nullptr);
                // Zero although the block may be one just given back by the
                // arena before, which wrote over all of it.
                ASSERT_TRUE(AllZero(p, kPiece)) << "at " << done;
                std::memset(p, 0xFF, kPiece);
                if (!first) first = p;
                if (done % (kPiece * 256) == 0) most = std::max(most, Threads());
            }
            most = std::max(most, Threads());
        }
        EXPECT_EQ(Threads(), before);
        EXPECT_EQ(most, before + (ahead == FetchAhead::kYes ? 1 : 0));
        ArenaUsage usage;
        ASSERT_TRUE(ArenaUsageOf(first, usage));
        EXPECT_GE(usage.carved, kCarved);
        EXPECT_GE(usage.held, usage.carved);
        // Besides the carvings: the unused end of the newest block (at most
        // 2 MiB) and, in every block, a header and less than a piece.
        EXPECT_LT(usage.held - usage.carved, (std::size_t{2} << 20) + kCarved / 64);
        if (ahead == FetchAhead::kNo) {
            EXPECT_EQ(usage.fetchedAhead, 0u);
        }
        EXPECT_TRUE(ReleaseArenaOf(first));
        EXPECT_FALSE(ArenaUsageOf(first, usage));
    }
}

// The most threads seen from inside the allocations of a read.
std::size_t g_mostThreads = 0;
unsigned long g_observed = 0;
void NoteThreads() {
    if (g_observed++ % 64 == 0) g_mostThreads = std::max(g_mostThreads, Threads());
}

struct TracedOpen {
    int debug;
    std::size_t helpers;  // threads beside the caller's during the open
};

// A database large enough for the helper: about 4 MiB of records.
TEST(Allocator, AnOpenFetchesAheadOnlyWithoutTheTrace) {
    TempDir dir;
    const std::string path = dir.File("workload.itdb");
    BuildWorkload(ShapeForTracks(3000)).WriteTo(path);
    const std::size_t before = Threads();
    std::vector<std::vector<std::string>> texts;
    for (const TracedOpen c : {TracedOpen{0, 1}, TracedOpen{1, 0}}) {
        SCOPED_TRACE("g_fDebug " + std::to_string(c.debug));
        const Globals globals(c.debug, 0);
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
        EXPECT_EQ(g_mostThreads, before + c.helpers);
        EXPECT_EQ(Threads(), before) << "a thread outlived the open";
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
TEST(Allocator, TheSanitizerSeesPastTheEndOfEveryCarving) {
    const ArenaScope arena;
    auto *first = static_cast<char *>(AllocBytes(5));
    auto *second = static_cast<char *>(AllocBytes(40));
    auto *large = static_cast<char *>(AllocBytes(std::size_t{16} << 10));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(large, nullptr);
    struct Case {
        char *p;
        std::size_t size;
    };
    for (const Case c : {Case{first, 5}, Case{second, 40}, Case{large, std::size_t{16} << 10}}) {
        SCOPED_TRACE(c.size);
        EXPECT_FALSE(__asan_address_is_poisoned(c.p));
        EXPECT_FALSE(__asan_address_is_poisoned(c.p + c.size - 1));
        for (std::size_t past = 0; past < 16; ++past) EXPECT_TRUE(__asan_address_is_poisoned(c.p + c.size + past));
    }
    EXPECT_TRUE(ReleaseArenaOf(first));
}
#endif

}  // namespace
}  // namespace itdb::test

// The allocator: what a read carves goes back with its arena, whatever its
// size; working memory never comes from an arena; under AddressSanitizer
// the bytes around every carving are poisoned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/address_sanitizer.h"
#include "common/allocator.h"
#include "support/failing_allocations.h"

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

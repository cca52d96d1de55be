#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/allocator.h"
#include "reader/records.h"
#include "support/failing_allocations.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

TEST(Records, ConstructorsAppendInOrderAndLinkFirstItem) {
    ItdbPlaylist *playlists = nullptr;
    ASSERT_EQ(NewPlaylist(playlists), 0);
    ItdbPlaylist *first = playlists;
    ItdbPlaylistItem *item = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NewPlaylistItem(item, first), 0);
    ASSERT_NE(first->pFirstItem, nullptr);
    EXPECT_EQ(ListOf(first->pFirstItem).size(), 3u);
    EXPECT_EQ(ListOf(first->pFirstItem).back(), item);

    ItdbDatabase db{};
    db.pFirstPlaylist = first;
    FreeRecords(&db);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
}

TEST(Records, FailedAllocationKeepsTheListIntact) {
    ItdbTrack *current = nullptr;
    ASSERT_EQ(NewTrack(current), 0);
    ItdbTrack *first = current;
    ASSERT_EQ(NewTrack(current), 0);
    ItdbTrack *second = current;
    FailAllocationAfter(1);
    EXPECT_EQ(NewTrack(current), -1);
    EXPECT_EQ(current, second);
    EXPECT_EQ(second->pNext, nullptr);
    ASSERT_EQ(NewTrack(current), 0);
    EXPECT_EQ(ListOf(first).size(), 3u);

    ItdbDatabase db{};
    db.pFirstTrack = first;
    FreeRecords(&db);
    EXPECT_EQ(db.pFirstTrack, nullptr);
}

// A text in any of the 23 members, however it got there, is freed with its
// record: a member the slot table missed would leak.
TEST(Records, FreeingStringsFreesTheTextOfEveryMember) {
    constexpr std::size_t kMembers = sizeof(ItdbStrings) / sizeof(char *);
    static_assert(kMembers * sizeof(char *) == sizeof(ItdbStrings));
    for (std::size_t member = 0; member < kMembers; ++member) {
        const std::size_t before = HeapInUse();
        std::array<char *, kMembers> texts{};
        texts[member] = static_cast<char *>(AllocBytes(4000));
        ASSERT_NE(texts[member], nullptr);
        ItdbStrings strings;
        std::memcpy(&strings, texts.data(), sizeof strings);
        EXPECT_EQ(FreeStrings(&strings), 0);
        EXPECT_EQ(HeapInUse(), before) << "member " << member;
    }
}

}  // namespace
}  // namespace itdb::test

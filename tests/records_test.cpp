#include <gtest/gtest.h>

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

TEST(Records, SlotTableCoversTheKeptTypes) {
    // Types 1-9, 12-22 and 50-52 have slots; every other type is dropped.
    for (std::uint32_t type = 0; type < 300; ++type) {
        const bool kept = (type >= 1 && type <= 9) || (type >= 12 && type <= 22) || (type >= 50 && type <= 52);
        const int index = SlotIndexForType(type);
        ASSERT_EQ(index >= 0, kept) << type;
        if (kept) {
            EXPECT_EQ(kStringSlots[index].type, type);
        }
    }
    EXPECT_EQ(kStringSlots[SlotIndexForType(2)].size, 4096u);
    EXPECT_EQ(kStringSlots[SlotIndexForType(14)].size, 4096u);
    EXPECT_EQ(kStringSlots[SlotIndexForType(1)].size, 255u);
}

}  // namespace
}  // namespace itdb::test

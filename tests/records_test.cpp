#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <cstdlib>

#include "common/arena.h"
#include "database/open_database.h"
#include "records/records.h"
#include "support/failing_allocations.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// The constructors link the list's head themselves, once. Records carved
// from a read's arena go with it: closing the open database that adopted
// it gives it back, and the heap is as before (the leak checkers would see
// a record left over).
TEST(Records, ConstructorsAppendInOrderAndLinkTheHeads) {
    Arena arena;
    ItdbDatabase db{};
    ItdbPlaylist *playlist = nullptr;
    ASSERT_EQ(NewPlaylist(arena, playlist, db.pFirstPlaylist), 0);
    ItdbPlaylist *first = playlist;
    EXPECT_EQ(db.pFirstPlaylist, first);
    ASSERT_EQ(NewPlaylist(arena, playlist, db.pFirstPlaylist), 0);
    EXPECT_EQ(db.pFirstPlaylist, first);
    EXPECT_EQ(first->pNext, playlist);
    ItdbPlaylistItem *item = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NewPlaylistItem(arena, item, *first), 0);
    ASSERT_NE(first->pFirstItem, nullptr);
    EXPECT_EQ(ListOf(first->pFirstItem).size(), 3u);
    EXPECT_EQ(ListOf(first->pFirstItem).back(), item);
    EXPECT_EQ(playlist->pFirstItem, nullptr);

    int refused = 0;
    OpenDatabase *open = OpenDatabase::Begin(&db, refused);
    ASSERT_NE(open, nullptr);
    ReadResults made;
    made.arena = std::move(arena);
    open->Adopt(std::move(made));
    EXPECT_FALSE(OpenDatabase::Current()->KeptArena().Empty());
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
    EXPECT_EQ(OpenDatabase::Current(), nullptr);
}

TEST(Records, FailedAllocationKeepsTheListIntact) {
    Arena arena;
    ItdbTrack *current = nullptr;
    ItdbTrack *head = nullptr;
    FailAllocationAfter(1);
    EXPECT_EQ(NewTrack(arena, current, head), -1);
    FailAllocationAfter(0);
    EXPECT_EQ(head, nullptr);
    ASSERT_EQ(NewTrack(arena, current, head), 0);
    ItdbTrack *first = current;
    EXPECT_EQ(head, first);
    ASSERT_EQ(NewTrack(arena, current, head), 0);
    ItdbTrack *second = current;
    FailAllocationAfter(1);
    EXPECT_EQ(NewTrack(arena, current, head), -1);
    FailAllocationAfter(0);
    EXPECT_EQ(current, second);
    EXPECT_EQ(second->pNext, nullptr);
    ASSERT_EQ(NewTrack(arena, current, head), 0);
    EXPECT_EQ(head, first);
    EXPECT_EQ(ListOf(first).size(), 3u);
}

// Records made outside a read (a host or a test building them by hand)
// come from malloc, one by one, and are freed so (the leak checkers see
// any left over).
TEST(Records, RecordsWithoutAnArenaAreFreedOneByOne) {
    ItdbDatabase db{};
    db.pFirstTrack = static_cast<ItdbTrack *>(std::calloc(1, sizeof(ItdbTrack)));
    db.pFirstPlaylist = static_cast<ItdbPlaylist *>(std::calloc(1, sizeof(ItdbPlaylist)));
    ASSERT_NE(db.pFirstTrack, nullptr);
    ASSERT_NE(db.pFirstPlaylist, nullptr);
    db.pFirstPlaylist->pFirstItem = static_cast<ItdbPlaylistItem *>(std::calloc(1, sizeof(ItdbPlaylistItem)));
    db.pFirstTrack->strings.szTitle = static_cast<char *>(std::malloc(8));
    FreeRecords(&db);
    EXPECT_EQ(db.pFirstTrack, nullptr);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
}

// A text in any of the 23 members, however it got there, is freed with its
// record: a member the slot table missed would leak.
TEST(Records, FreeingStringsFreesTheTextOfEveryMember) {
    constexpr std::size_t kMembers = sizeof(ItdbStrings) / sizeof(char *);
    static_assert(kMembers * sizeof(char *) == sizeof(ItdbStrings));
    for (std::size_t member = 0; member < kMembers; ++member) {
        const std::size_t before = HeapInUse();
        std::array<char *, kMembers> texts{};
        texts[member] = static_cast<char *>(std::malloc(4000));
        ASSERT_NE(texts[member], nullptr);
        ItdbStrings strings;
        std::memcpy(&strings, texts.data(), sizeof strings);
        EXPECT_EQ(FreeStrings(&strings), 0);
        EXPECT_EQ(HeapInUse(), before) << "member " << member;
    }
}

}  // namespace
}  // namespace itdb::test

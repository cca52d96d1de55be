/*
 * Builds singly linked lists of arena records by appending at the tail, and takes apart lists
 * whose records and texts can go to free(). One template appends all three kinds, the caller
 * keeping the current pointer between calls; freeing goes from each playlist down to its items.
 */
#include "records/records.h"

#include <cstdlib>

namespace itdb {

namespace {

static_assert(sizeof(ItdbTrack) <= kLargestCarving && sizeof(ItdbPlaylist) <= kLargestCarving &&
                  sizeof(ItdbPlaylistItem) <= kLargestCarving,
              "a record fits one carving");

// One rule for all three kinds: link after the current record, or start the
// list at head, then make the new record current.
template <typename Record>
int Append(Arena &arena, Record *&current, Record *&head) {
    auto *record = arena.ZeroedRecord<Record>();
    if (current) {
        // On failure this writes null, which a tail's link already holds; current stays, so a
        // later call can append there.
        current->pNext = record;
    } else if (record) {
        head = record;
    }
    if (!record) return -1;
    current = record;
    return 0;
}

template <typename Record>
void FreeList(Record *&head) {
    while (head) {
        FreeStrings(&head->strings);
        Record *next = head->pNext;
        std::free(head);
        head = next;
    }
}

}  // namespace

int NewTrack(Arena &arena, ItdbTrack *&current, ItdbTrack *&head) { return Append(arena, current, head); }

int NewPlaylist(Arena &arena, ItdbPlaylist *&current, ItdbPlaylist *&head) { return Append(arena, current, head); }

// Pass a null current for each new playlist; otherwise the item joins the previous playlist's
// list.
int NewPlaylistItem(Arena &arena, ItdbPlaylistItem *&current, ItdbPlaylist &playlist) {
    return Append(arena, current, playlist.pFirstItem);
}

int FreeStrings(ItdbStrings *strings) {
    if (!strings) return 0;
    for (const StringSlot &slot : kStringSlots) std::free(strings->*slot.member);
    return 0;
}

void FreeRecords(ItdbDatabase *db) {
    FreeList(db->pFirstTrack);
    while (db->pFirstPlaylist) {
        ItdbPlaylist *playlist = db->pFirstPlaylist;
        FreeStrings(&playlist->strings);
        // The items are reached only through the playlist, so they go first.
        FreeList(playlist->pFirstItem);
        db->pFirstPlaylist = playlist->pNext;
        std::free(playlist);
    }
}

}  // namespace itdb

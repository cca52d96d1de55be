#include "reader/records.h"

#include "common/allocator.h"

namespace itdb {

const StringSlot kStringSlots[kStringSlotCount] = {
    {1, &ItdbStrings::szTitle, 255},
    {2, &ItdbStrings::szPath, 4096},
    {3, &ItdbStrings::szAlbum, 255},
    {4, &ItdbStrings::szArtist, 255},
    {5, &ItdbStrings::szGenre, 255},
    {6, &ItdbStrings::szFiletype, 255},
    {7, &ItdbStrings::szEQ, 255},
    {8, &ItdbStrings::szComment, 255},
    {9, &ItdbStrings::szCategory, 255},
    {12, &ItdbStrings::szComposer, 255},
    {13, &ItdbStrings::szGrouping, 255},
    {14, &ItdbStrings::szDescription, 4096},
    {15, &ItdbStrings::szPodcastEnclosureURL, 4096},
    {16, &ItdbStrings::szPodcastRSSURL, 4096},
    {17, &ItdbStrings::szChapter, 255},
    {18, &ItdbStrings::szSubtitle, 255},
    {19, &ItdbStrings::szShow, 255},
    {20, &ItdbStrings::szEpisode, 255},
    {21, &ItdbStrings::szTVNetwork, 255},
    {22, &ItdbStrings::szAlbumArtist, 255},
    {50, &ItdbStrings::szSmartPlaylistData, 255},
    {51, &ItdbStrings::szSmartPlaylistRules, 255},
    {52, &ItdbStrings::szSmartPlaylistIndex, 255},
};

int SlotIndexForType(std::uint32_t type) {
    if (type >= 1 && type <= 9) return static_cast<int>(type - 1);
    if (type >= 12 && type <= 22) return static_cast<int>(type - 12 + 9);
    if (type >= 50 && type <= 52) return static_cast<int>(type - 50 + 20);
    return -1;
}

namespace {

// One rule for all three kinds: link after the current record, or start the
// list, then make the new record current.
template <typename Record>
int Append(Record *&current, Record **firstOfList) {
    auto *record = static_cast<Record *>(AllocZeroed(sizeof(Record)));
    if (current) {
        current->pNext = record;
    } else if (record && firstOfList) {
        *firstOfList = record;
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
        FreeAllocation(head);
        head = next;
    }
}

}  // namespace

int NewTrack(ItdbTrack *&current) { return Append(current, static_cast<ItdbTrack **>(nullptr)); }

int NewPlaylist(ItdbPlaylist *&current) { return Append(current, static_cast<ItdbPlaylist **>(nullptr)); }

int NewPlaylistItem(ItdbPlaylistItem *&current, ItdbPlaylist *playlist) {
    return Append(current, playlist ? &playlist->pFirstItem : nullptr);
}

int FreeStrings(ItdbStrings *strings) {
    if (!strings) return 0;
    for (const StringSlot &slot : kStringSlots) FreeAllocation(strings->*slot.member);
    return 0;
}

void FreeRecords(ItdbDatabase *db) {
    // Records that a read made, and their texts, were all carved from one
    // arena: giving it back frees them without visiting each.
    const void *first = db->pFirstTrack ? static_cast<const void *>(db->pFirstTrack) : db->pFirstPlaylist;
    if (ReleaseArenaOf(first)) {
        db->pFirstTrack = nullptr;
        db->pFirstPlaylist = nullptr;
        return;
    }
    FreeList(db->pFirstTrack);
    while (db->pFirstPlaylist) {
        ItdbPlaylist *playlist = db->pFirstPlaylist;
        FreeStrings(&playlist->strings);
        FreeList(playlist->pFirstItem);
        db->pFirstPlaylist = playlist->pNext;
        FreeAllocation(playlist);
    }
}

}  // namespace itdb

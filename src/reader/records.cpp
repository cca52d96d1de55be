/*
 * Makes and frees the linked records of a database, and maps string types to the members that hold
 * their text. One table drives both the type lookup and the freeing of texts, so a kept string
 * needs a row there to be found and released. New records go on the tail the caller holds; freeing
 * first tries to return the whole arena and walks the lists only when that does not apply.
 */
#include "reader/records.h"

#include <array>

#include "common/allocator.h"

namespace itdb {

constexpr StringSlot kStringSlots[kStringSlotCount] = {
    {1, &ItdbStrings::szTitle, 255, "szTitle", "Title"},
    {2, &ItdbStrings::szPath, 4096, "szPath", "Filename"},
    {3, &ItdbStrings::szAlbum, 255, "szAlbum", "Album"},
    {4, &ItdbStrings::szArtist, 255, "szArtist", "Artist"},
    {5, &ItdbStrings::szGenre, 255, "szGenre", "Genre"},
    {6, &ItdbStrings::szFiletype, 255, "szFiletype", "Filetype"},
    {7, &ItdbStrings::szEQ, 255, "szEQ", "EQ_Setting"},
    {8, &ItdbStrings::szComment, 255, "szComment", "Comment"},
    {9, &ItdbStrings::szCategory, 255, "szCategory", "Category"},
    {12, &ItdbStrings::szComposer, 255, "szComposer", "Composer"},
    {13, &ItdbStrings::szGrouping, 255, "szGrouping", "Grouping"},
    {14, &ItdbStrings::szDescription, 4096, "szDescription", "Description"},
    {15, &ItdbStrings::szPodcastEnclosureURL, 4096, "szPodcastEnclosureURL", "Podcast_Enclosure_URL"},
    {16, &ItdbStrings::szPodcastRSSURL, 4096, "szPodcastRSSURL", "Podcast_RSS_URL"},
    {17, &ItdbStrings::szChapter, 255, "szChapter", "Chapter_data"},
    {18, &ItdbStrings::szSubtitle, 255, "szSubtitle", "Subtitle"},
    {19, &ItdbStrings::szShow, 255, "szShow", "Show"},
    {20, &ItdbStrings::szEpisode, 255, "szEpisode", "Episode"},
    {21, &ItdbStrings::szTVNetwork, 255, "szTVNetwork", "TV_Network"},
    {22, &ItdbStrings::szAlbumArtist, 255, "szAlbumArtist", "Album_Artist"},
    {50, &ItdbStrings::szSmartPlaylistData, 255, "szSmartPlaylistData", "Smart_Playlist_Data"},
    {51, &ItdbStrings::szSmartPlaylistRules, 255, "szSmartPlaylistRules", "Smart_Playlist_Rules"},
    {52, &ItdbStrings::szSmartPlaylistIndex, 255, "szSmartPlaylistIndex", "Smart_Playlist_Index"},
};

namespace {

// The slot of each string type, built from the table so the two cannot
// disagree; -1 for a type that is not kept.
constexpr std::uint32_t kTypeLimit = 53;
// Evaluated at compile time, so a row whose type reaches kTypeLimit fails to build. Type 12 sits
// in the tenth row and maps to 9; types 10 and 11 have no row and stay -1.
constexpr auto kSlotByType = [] {
    std::array<signed char, kTypeLimit> byType{};
    byType.fill(-1);
    for (std::size_t i = 0; i < kStringSlotCount; ++i) byType[kStringSlots[i].type] = static_cast<signed char>(i);
    return byType;
}();

}  // namespace

int SlotIndexForType(std::uint32_t type) { return type < kTypeLimit ? kSlotByType[type] : -1; }

namespace {

// One rule for all three kinds: link after the current record, or start the
// list, then make the new record current.
template <typename Record>
int Append(Record *&current, Record **firstOfList) {
    // Zeroed memory leaves pNext null, so the new record already ends its list.
    auto *record = static_cast<Record *>(AllocZeroed(sizeof(Record)));
    if (current) {
        current->pNext = record;
    } else if (record && firstOfList) {
        *firstOfList = record;
    }
    // On failure current stays the old tail, whose pNext was just set to null, so the list remains
    // whole and a later call can extend it.
    if (!record) return -1;
    current = record;
    return 0;
}

template <typename Record>
void FreeList(Record *&head) {
    while (head) {
        FreeStrings(&head->strings);
        // Read before the record is freed, since the link lies inside it.
        Record *next = head->pNext;
        FreeAllocation(head);
        head = next;
    }
}

}  // namespace

// No list start is passed, so the caller must store the first track itself when current was null.
int NewTrack(ItdbTrack *&current) { return Append(current, static_cast<ItdbTrack **>(nullptr)); }

int NewPlaylist(ItdbPlaylist *&current) { return Append(current, static_cast<ItdbPlaylist **>(nullptr)); }

// current must be null for a playlist's first item; otherwise the item joins the previous chain
// and pFirstItem is never set.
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
    // Either list's head can identify the arena; the playlist serves when there are no tracks.
    if (ReleaseArenaOf(first)) {
        db->pFirstTrack = nullptr;
        db->pFirstPlaylist = nullptr;
        return;
    }
    FreeList(db->pFirstTrack);
    // Items hang from their playlist, so they are freed before it, and the head moves on while
    // pNext is still readable.
    while (db->pFirstPlaylist) {
        ItdbPlaylist *playlist = db->pFirstPlaylist;
        FreeStrings(&playlist->strings);
        FreeList(playlist->pFirstItem);
        db->pFirstPlaylist = playlist->pNext;
        FreeAllocation(playlist);
    }
}

}  // namespace itdb

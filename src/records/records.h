// The in-memory records: constructors that append to a list, and the
// table of the 23 string slots every record carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/arena.h"
#include "itunesdb.h"

namespace itdb {

// Each carves a zeroed record from the read's arena, appends it after
// `current` (or, when current is empty, starts the list at head) and makes
// it current: 0, or -1 when allocation fails and nothing but the link it
// tried to fill changed.
int NewTrack(Arena &arena, ItdbTrack *&current, ItdbTrack *&head);
int NewPlaylist(Arena &arena, ItdbPlaylist *&current, ItdbPlaylist *&head);
// The first item of a list (current empty) becomes playlist's pFirstItem.
int NewPlaylistItem(Arena &arena, ItdbPlaylistItem *&current, ItdbPlaylist &playlist);

// Frees every non-empty slot's text with free(): for records made outside
// a read (a read's texts go with its arena). The slots are not cleared.
int FreeStrings(ItdbStrings *strings);

// Frees db's records and their texts one by one with free(), leaving both
// list heads empty: for records made outside a read (a read's go with its
// arena, given back by the open database).
void FreeRecords(ItdbDatabase *db);

// A slot with a zero-length text is treated like an empty slot.
inline bool HasText(const char *text) { return text && *text; }

// Everything known about one slot, in one row: the reader, the trace and the
// listing all read this table.
struct StringSlot {
    std::uint32_t type;          // mhod string type
    char *ItdbStrings::*member;  // where its text lives
    std::size_t size;            // a text holds at most size - 1 bytes
    const char *listingLabel;    // name in the listing's [label="text"] lines
    const char *traceLabel;      // name in the trace's label: "text" lines
};

inline constexpr std::size_t kStringSlotCount = 23;
inline constexpr StringSlot kStringSlots[kStringSlotCount] = {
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

// The string type of the slot that holds member.
constexpr std::uint32_t TypeOfSlot(char *ItdbStrings::*member) {
    for (const StringSlot &slot : kStringSlots)
        if (slot.member == member) return slot.type;
    return 0;
}

// The type whose texts are paths, their colons turned into slashes.
inline constexpr std::uint32_t kPathType = TypeOfSlot(&ItdbStrings::szPath);

// The largest slot's size.
inline constexpr std::size_t kLargestSlot = [] {
    std::size_t largest = 0;
    for (const StringSlot &slot : kStringSlots) largest = slot.size > largest ? slot.size : largest;
    return largest;
}();
static_assert(kLargestSlot <= kLargestCarving, "a text of any slot fits one carving");

// The slot of each string type, built from the table so the two cannot
// disagree; -1 for a type that is not kept.
inline constexpr std::uint32_t kSlotTypeLimit = [] {
    std::uint32_t largest = 0;
    for (const StringSlot &slot : kStringSlots) largest = slot.type > largest ? slot.type : largest;
    return largest + 1;
}();
inline constexpr auto kSlotByType = [] {
    std::array<signed char, kSlotTypeLimit> byType{};
    byType.fill(-1);
    for (std::size_t i = 0; i < kStringSlotCount; ++i) byType[kStringSlots[i].type] = static_cast<signed char>(i);
    return byType;
}();

// Index into kStringSlots for a string type, or -1 when the type is not
// kept. Inline: every item's string chunk is of a type without a slot, and
// is done with here.
inline int SlotIndexForType(std::uint32_t type) { return type < kSlotTypeLimit ? kSlotByType[type] : -1; }

}  // namespace itdb

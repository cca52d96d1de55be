// The in-memory records: constructors that append to a list, and the
// table of the 23 string slots every record carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Each appends a zeroed record after `current` (or starts a list when it is
// empty) and makes it current: 0, or -1 when allocation fails and nothing
// but the link it tried to fill changed.
int NewTrack(ItdbTrack *&current);
int NewPlaylist(ItdbPlaylist *&current);
// The first item of a list (current empty) becomes playlist's pFirstItem.
int NewPlaylistItem(ItdbPlaylistItem *&current, ItdbPlaylist *playlist);

// Frees every non-empty slot's text; the slots are not cleared.
int FreeStrings(ItdbStrings *strings);

// Frees all records and their texts, leaving both list heads empty.
void FreeRecords(ItdbDatabase *db);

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
extern const StringSlot kStringSlots[kStringSlotCount];

// Index into kStringSlots for a string type, or -1 when the type is not kept.
int SlotIndexForType(std::uint32_t type);

}  // namespace itdb

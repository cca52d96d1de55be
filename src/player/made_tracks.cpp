/*
 * Builds the pieces that library-made tracks and playlists share: slot texts cut to size, the
 * player's name and the linking of a playlist. Tag texts pass through TrackTexts::Put, which picks
 * the slot, to PutText, which cuts and copies them into the arena.
 */
#include "player/made_tracks.h"

#include <cstdio>
#include <cstring>

#include "records/records.h"
#include "text/text_store.h"

namespace itdb {
namespace {

// The length of at most most bytes of text, cut at a character's start.
std::size_t CutAtCharacter(const char *text, std::size_t length, std::size_t most) {
    if (length <= most) return length;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut backs up to a lead byte.
    // For "abé" (4 bytes) and most 3, text[3] is a continuation, and the cut becomes 2, leaving
    // "ab".
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

bool PutText(Arena &arena, ItdbStrings &strings, char *ItdbStrings::*member, const char *text, std::size_t length) {
    std::size_t most = 0;
    // One byte of the slot is kept for the terminating zero.
    for (const StringSlot &slot : kStringSlots)
        if (slot.member == member) most = slot.size - 1;
    length = CutAtCharacter(text, length, most);
    char *buffer = nullptr;
    if (AllocSlotText(arena, &strings, TypeOfSlot(member), length + 1, buffer) != 0) return false;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

bool TrackTexts::Put(TagText text, const char *utf8, std::size_t length) noexcept {
    char *ItdbStrings::*member = nullptr;
    switch (text) {
        case TagText::kTitle: member = &ItdbStrings::szTitle; break;
        case TagText::kArtist: member = &ItdbStrings::szArtist; break;
        case TagText::kAlbum: member = &ItdbStrings::szAlbum; break;
        case TagText::kAlbumArtist: member = &ItdbStrings::szAlbumArtist; break;
        case TagText::kComposer: member = &ItdbStrings::szComposer; break;
        case TagText::kGenre: member = &ItdbStrings::szGenre; break;
        case TagText::kShow: member = &ItdbStrings::szShow; break;
        case TagText::kFiletype: member = &ItdbStrings::szFiletype; break;
    }
    return PutText(arena_, track_.strings, member, utf8, length);
}

// "/mnt/ipod/iPod_Control/Music" gives "ipod"; when nothing usable remains, as for a player
// mounted at the root, the name is "Player".
void PlayerName(const char *below, char (&name)[PATH_MAX]) {
    char base[PATH_MAX];
    std::snprintf(base, sizeof base, "%s", below);
    for (int up = 0; up < 2; ++up)
        if (char *slash = std::strrchr(base, '/')) *slash = '\0';
    const char *slash = std::strrchr(base, '/');
    const char *last = slash ? slash + 1 : base;
    std::snprintf(name, sizeof name, "%s",
                  *last && std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0 ? last : "Player");
}

void LinkPlaylist(ItdbDatabase &db, ItdbPlaylist &playlist, const ItdbPlaylist *before) {
    // Holding the address of the link makes the head no special case. A before that is not in the
    // list also ends at the tail.
    ItdbPlaylist **link = &db.pFirstPlaylist;
    while (*link && *link != before) link = &(*link)->pNext;
    playlist.pNext = *link;
    *link = &playlist;
}

}  // namespace itdb

// What the tracks the library makes itself (from the music files, from a
// shuffle's iTunesSD) share: a text put into a slot, the tags' texts into a
// track's slots, the playlists made of them, and the player's name that
// their master playlist takes.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/arena.h"
#include "itunesdb.h"
#include "records/records.h"
#include "tags/file_tags.h"

namespace itdb {

// Puts text into the slot of member, cut (at a character's start) to what
// the slot holds; false when there was no memory for it.
bool PutText(Arena &arena, ItdbStrings &strings, char *ItdbStrings::*member, const char *text, std::size_t length);

// The tags' texts, into the track's slots as they come.
class TrackTexts : public TagTextSink {
public:
    TrackTexts(Arena &arena, ItdbTrack &track) : arena_(arena), track_(track) {}
    bool Put(TagText text, const char *utf8, std::size_t length) noexcept override;

private:
    Arena &arena_;
    ItdbTrack &track_;
};

// A playlist named name, made whole in arena, with an item for each track
// id nextId(id) gives until it returns false, and its item count; linked
// into no list. Null, with nothing of it left carved, when there was no
// memory for it.
template <typename NextId>
ItdbPlaylist *MakePlaylist(Arena &arena, const char *name, NextId nextId) {
    const Arena::Mark mark = arena.Position();
    ItdbPlaylist *playlist = nullptr;
    ItdbPlaylist *alone = nullptr;
    bool made = NewPlaylist(arena, playlist, alone) == 0 &&
                PutText(arena, playlist->strings, &ItdbStrings::szTitle, name, std::strlen(name));
    ItdbPlaylistItem *item = nullptr;
    std::uint32_t count = 0;
    for (std::uint32_t id = 0; made && nextId(id); ++count) {
        made = NewPlaylistItem(arena, item, *playlist) == 0;
        if (made) item->header.track_id = id;
    }
    if (!made) {
        arena.GoBackTo(mark);
        return nullptr;
    }
    playlist->header.item_count = count;
    return playlist;
}

// Links playlist into db's playlists before `before` (null: at the end).
void LinkPlaylist(ItdbDatabase &db, ItdbPlaylist &playlist, const ItdbPlaylist *before);

// The player's name, from the mount point's (the folder two up from
// below, a path in the player's tree): what a master playlist is called.
void PlayerName(const char *below, char (&name)[PATH_MAX]);

}  // namespace itdb

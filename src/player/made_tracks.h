// What the tracks the library makes itself (from the music files, from a
// shuffle's iTunesSD) share: a text put into a slot, the tags' texts into a
// track's slots, and the player's name that their master playlist takes.
#pragma once

#include <climits>
#include <cstddef>

#include "common/arena.h"
#include "itunesdb.h"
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

// The player's name, from the mount point's (the folder two up from
// below, a path in the player's tree): what a master playlist is called.
void PlayerName(const char *below, char (&name)[PATH_MAX]);

}  // namespace itdb

// What counts as a text in a record's slot, and as a music track.
#pragma once

#include "host/host_services.h"
#include "itunesdb.h"

namespace itdb {

// A slot with a zero-length text is treated like an empty slot.
inline bool HasText(const char *text) { return text && *text; }

// Whether the host's music test accepts the track's file. An empty path
// names no file, so the host is not asked about it.
inline bool IsMusicTrack(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

}  // namespace itdb

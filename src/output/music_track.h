// Which tracks the exports list as music: those the host's music test
// accepts.
#pragma once

#include "host/host_services.h"
#include "itunesdb.h"
#include "records/records.h"

namespace itdb {

// An empty path names no file, so the host is not asked about it.
inline bool IsMusicTrack(const ItdbTrack &track) {
    return HasText(track.strings.szPath) && BlMAVOIndexIsMusicFile(track.strings.szPath) != 0;
}

}  // namespace itdb

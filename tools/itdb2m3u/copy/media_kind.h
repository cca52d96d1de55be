// What kind of media a track is, for the copy: which folder its copy goes
// under and how the summary counts it. From the track's media type; a
// database that keeps none (an older one) by the file's name.
#pragma once

#include <cstdint>

#include "itunesdb.h"

namespace itdb2m3u {

enum class MediaKind { kMusic, kPodcast, kAudiobook, kVideo, kOther };
inline constexpr int kMediaKinds = 5;

MediaKind KindOf(const ItdbTrack &track);

// The folder a kind's copies go under by default ("" for music).
const char *KindFolder(MediaKind kind);
// How the summary counts n of a kind: "music file(s)", "video(s)", ...
const char *KindWords(MediaKind kind, unsigned long long n);

}  // namespace itdb2m3u

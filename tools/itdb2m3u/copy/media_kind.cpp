/*
 * Sorts a track into one of five kinds and gives each kind its folder and its words. The media
 * type decides when it has any bit set; only a type of 0 falls back to the file's name, first by
 * three video extensions, then by IsMusicFile.
 */
#include "media_kind.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "music_file.h"

namespace itdb2m3u {
namespace {

// The media type's bits, as a track record keeps them.
constexpr std::uint32_t kMovie = 0x02, kPodcast = 0x04, kAudiobook = 0x08, kMusicVideo = 0x20, kTVShow = 0x40;

// The last dot must come after the last slash: "/a.mp4/song" leaves ".mp4/song", a folder's dot,
// and is no video. A null path is none either.
bool HasVideoName(const char *path) {
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot || std::strchr(dot, '/')) return false;
    for (const char *e : {".m4v", ".mp4", ".mov"})
        if (strcasecmp(dot, e) == 0) return true;
    return false;
}

}  // namespace

MediaKind KindOf(const ItdbTrack &track) {
    const std::uint32_t type = track.header.media_type;
    // A video podcast is a podcast, an audiobook's video still a book.
    if (type & kPodcast) return MediaKind::kPodcast;
    // The order of the tests settles a type with several bits: 0x06 is a podcast and 0x0A an
    // audiobook, though both have the movie bit.
    if (type & kAudiobook) return MediaKind::kAudiobook;
    if (type & (kMovie | kMusicVideo | kTVShow)) return MediaKind::kVideo;
    // A type with none of the bits above, 0x01 say, is music whatever the file is called.
    if (type != 0) return MediaKind::kMusic;
    const char *path = track.strings.szPath;
    if (HasVideoName(path)) return MediaKind::kVideo;
    return itdb_host::IsMusicFile(path) ? MediaKind::kMusic : MediaKind::kOther;
}

const char *KindFolder(MediaKind kind) {
    switch (kind) {
        case MediaKind::kMusic: return "";
        case MediaKind::kPodcast: return "Podcasts";
        case MediaKind::kAudiobook: return "Audiobooks";
        case MediaKind::kVideo: return "Videos";
        case MediaKind::kOther: return "Other";
    }
    return "";
}

const char *KindWords(MediaKind kind, unsigned long long n) {
    // Only 1 takes the singular, so 0 reads "0 videos".
    const bool one = n == 1;
    switch (kind) {
        case MediaKind::kMusic: return one ? "music file" : "music files";
        case MediaKind::kPodcast: return one ? "podcast" : "podcasts";
        case MediaKind::kAudiobook: return one ? "audiobook" : "audiobooks";
        case MediaKind::kVideo: return one ? "video" : "videos";
        case MediaKind::kOther: return one ? "other file" : "other files";
    }
    return "";
}

}  // namespace itdb2m3u

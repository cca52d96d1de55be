// Small media files for tests, made here byte by byte (silent streams of a
// known length and rate) and tagged through TagLib, as a player's files
// are: MP3, AAC and Apple Lossless in MP4, an MP4 video, WAV and AIFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace itdb::test {

enum class MediaFormat { kMp3, kAac, kAlac, kVideo, kWav, kAiff };

// One second of silence at 44100 Hz in format (the MP3 at 128 kbit/s).
std::vector<std::uint8_t> SilentMedia(MediaFormat format);
// The same, written to path.
void WriteSilentMedia(const std::string &path, MediaFormat format);

// The tags a test gives a file; an empty text or a 0 is left out.
struct MediaTags {
    std::string title, artist, album, albumArtist, composer, genre;
    unsigned year = 0, track = 0, tracks = 0, disc = 0, discs = 0;
    bool compilation = false;
    // MP4 only: the store's media kind (stik), a TV show's name, season
    // and episode, and the podcast flag.
    int mediaKind = -1;
    std::string show;
    unsigned season = 0, episode = 0;
    bool podcast = false;
    // MP3 only: the tags as ID3v1 alone.
    bool id3v1Only = false;
    // MP3 and MP4: a picture embedded as the front cover, as given.
    std::vector<std::uint8_t> cover;
    bool coverIsPng = false;
};

// Tags the file at path through TagLib; false when TagLib would not.
bool TagMedia(const std::string &path, const MediaTags &tags);

}  // namespace itdb::test

// What a media file says about itself: its tags, its stream's length and
// rates, and the kind of media it holds. Read through TagLib, which is C++
// and throws and allocates: this header is the library's only way to it,
// every call catches everything, and nothing is ever written to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace itdb {

// The media types a track record keeps (its header's media_type).
inline constexpr std::uint32_t kMediaMusic = 0x01;
inline constexpr std::uint32_t kMediaMovie = 0x02;
inline constexpr std::uint32_t kMediaPodcast = 0x04;
inline constexpr std::uint32_t kMediaAudiobook = 0x08;
inline constexpr std::uint32_t kMediaMusicVideo = 0x20;
inline constexpr std::uint32_t kMediaTVShow = 0x40;

// The texts a file's tags may give, each handed over once, as UTF-8.
enum class TagText {
    kTitle,
    kArtist,
    kAlbum,
    kAlbumArtist,
    kComposer,
    kGenre,
    kShow,      // a TV show's name
    kFiletype,  // what the file is, in words ("MPEG audio file")
};

// Takes the texts as they are read; false (no memory for one) ends the
// read, which then fails with ENOMEM.
class TagTextSink {
public:
    virtual bool Put(TagText text, const char *utf8, std::size_t length) noexcept = 0;

protected:
    ~TagTextSink() = default;
};

// The numbers. Zero where the file says nothing.
struct FileFacts {
    bool tagged = false;  // the file's format was known and its tags read
    std::uint32_t mediaType = kMediaMusic;
    std::uint32_t filetype = 0;  // four characters, as a track record keeps them ("MP3 ")
    std::uint32_t year = 0;
    std::uint32_t trackNumber = 0;
    std::uint32_t totalTracks = 0;
    std::uint32_t discNumber = 0;
    std::uint32_t totalDiscs = 0;
    std::uint32_t lengthMs = 0;
    std::uint32_t bitrate = 0;  // kbit/s
    std::uint32_t sampleRate = 0;
    std::uint32_t seasonNumber = 0;
    std::uint32_t episodeNumber = 0;
    bool compilation = false;
};

enum class TagRead {
    kRead,      // facts.tagged tells whether the format was known
    kNoMemory,  // the sink or TagLib ran out of memory
};

// Reads the file open at fd (a regular file, read from its start; fd is
// left open, its offset moved). name is its name, whose extension tells
// its kind where the contents leave it open. A file of an unknown format,
// or one whose tags or stream cannot be parsed, is still read: tagged
// false, mediaType from its name, nothing handed to the sink. The texts
// are handed over only once the whole file was read.
TagRead ReadFileTags(int fd, const char *name, FileFacts &facts, TagTextSink &texts) noexcept;

// The picture embedded in a file, as stored.
enum class CoverFormat { kNone, kJpeg, kPng };

// The picture embedded in the file open at fd (the front cover where the
// file marks one, else the first), into bytes, its format told by its own
// first bytes; kNone, bytes empty, for a file without one in JPEG or PNG,
// one that cannot be read, and when memory runs out.
CoverFormat ReadCoverArt(int fd, const char *name, std::vector<unsigned char> &bytes) noexcept;

}  // namespace itdb

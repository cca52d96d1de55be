// The files' own tags: what each format gives, the kind of media each
// says it holds, and files whose tags cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/media_files.h"
#include "support/test_support.h"
#include "tags/file_tags.h"

namespace itdb {
namespace {

using test::MediaFormat;
using test::MediaTags;

// Keeps the texts a read hands over, so that a test can look at them afterwards. With refuse set
// it answers every text with false, which is how a test plays a sink that has run out of memory.
class CollectedTexts : public TagTextSink {
public:
    // The text is copied by its length, so it needs no terminator and need not outlive the call.
    // It is stored before the answer is given, so a refused text is still recorded, and a second
    // text of the same kind replaces the first.
    bool Put(TagText text, const char *utf8, std::size_t length) noexcept override {
        texts[text] = std::string(utf8, length);
        return !refuse;
    }
    // A missing text and an empty one both come back as "". A test that must know nothing was put
    // has to look at the map itself.
    std::string Of(TagText text) const {
        const auto found = texts.find(text);
        return found == texts.end() ? std::string() : found->second;
    }
    std::map<TagText, std::string> texts;
    bool refuse = false;
};

struct Read {
    TagRead result;
    FileFacts facts;
    CollectedTexts texts;
};

// Reads through a descriptor of its own, as a caller would, and passes the path along as well,
// since names such as .m4b and .m4v bear on the kind of media.
Read ReadAt(const std::string &path) {
    Read read;
    // O_NONBLOCK keeps an open from waiting on a FIFO and O_NOCTTY keeps a terminal from becoming
    // the controlling one. Neither changes how a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_GE(fd, 0) << path;
    read.result = ReadFileTags(fd, path.c_str(), read.facts, read.texts);
    // The descriptor is still the caller's.
    struct stat st;
    // fstat fails on a closed descriptor, so this shows that the read left it open.
    EXPECT_EQ(fstat(fd, &st), 0);
    close(fd);
    return read;
}

// Track and disc each differ from their totals, 3 of 12 and 2 of 3, so a number swapped with its
// total would show. The accented title checks that text beyond ASCII arrives as UTF-8.
MediaTags FullTags() {
    MediaTags tags;
    tags.title = "Nuit étoilée";
    tags.artist = "The Examples";
    tags.album = "Songs of Test";
    tags.albumArtist = "Various";
    tags.composer = "A. Composer";
    tags.genre = "Jazz";
    tags.year = 1999;
    tags.track = 3;
    tags.tracks = 12;
    tags.disc = 2;
    tags.discs = 3;
    tags.compilation = true;
    return tags;
}

// What one format is written as and what reading it must give. filetypeCode is four characters,
// padded with a space where the name is shorter.
struct FormatCase {
    const char *name;
    MediaFormat format;
    const char *fileName;
    const char *filetypeCode;
    const char *filetypeText;
    std::uint32_t bitrate;
    std::uint32_t lengthMs;
};

// By its name: printed byte by byte, the struct's padding would be read.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

// Empty, as it only ties the parameter type to the tests; each one makes its own directory and
// file.
class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, GivesEveryTagAndTheStreamsNumbers) {
    const FormatCase &c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File(c.fileName);
    test::WriteSilentMedia(path, c.format);
    ASSERT_TRUE(test::TagMedia(path, FullTags()));

    const Read read = ReadAt(path);
    // Fatal, since the checks below mean nothing if the read did not finish.
    ASSERT_EQ(read.result, TagRead::kRead);
    EXPECT_TRUE(read.facts.tagged);
    EXPECT_EQ(read.texts.Of(TagText::kTitle), "Nuit étoilée");
    EXPECT_EQ(read.texts.Of(TagText::kArtist), "The Examples");
    EXPECT_EQ(read.texts.Of(TagText::kAlbum), "Songs of Test");
    EXPECT_EQ(read.texts.Of(TagText::kAlbumArtist), "Various");
    EXPECT_EQ(read.texts.Of(TagText::kComposer), "A. Composer");
    EXPECT_EQ(read.texts.Of(TagText::kGenre), "Jazz");
    EXPECT_EQ(read.texts.Of(TagText::kFiletype), c.filetypeText);
    EXPECT_EQ(read.facts.year, 1999u);
    EXPECT_EQ(read.facts.trackNumber, 3u);
    EXPECT_EQ(read.facts.totalTracks, 12u);
    EXPECT_EQ(read.facts.discNumber, 2u);
    EXPECT_EQ(read.facts.totalDiscs, 3u);
    EXPECT_TRUE(read.facts.compilation);
    // FullTags sets no media kind, so this is what plain sound gives by default.
    EXPECT_EQ(read.facts.mediaType, kMediaMusic);
    char code[5] = {};
    // The code is packed with its first character in the top byte, so the shifts run 24, 16, 8, 0.
    // For "MP3 " the value is 0x4D503320, and the first shift gives 0x4D, 'M'. The fifth element
    // stays zero and ends the string.
    for (int i = 0; i < 4; ++i) code[i] = static_cast<char>(read.facts.filetype >> (24 - 8 * i));
    EXPECT_STREQ(code, c.filetypeCode);
    EXPECT_EQ(read.facts.sampleRate, 44100u);
    // TagLib works some rates out from the file's size.
    EXPECT_NEAR(static_cast<double>(read.facts.bitrate), static_cast<double>(c.bitrate), 2.0);
    // A length of 990 passes from 960 to 1020 ms, and a bitrate of 128 above passes from 126 to
    // 130.
    EXPECT_NEAR(static_cast<double>(read.facts.lengthMs), static_cast<double>(c.lengthMs), 30.0);
}

// AAC and ALAC share a file name and a code, so only the filetype text and the bitrate tell them
// apart. The last argument names each test after its case; GoogleTest needs those names to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(FormatCase{"Mp3", MediaFormat::kMp3, "a.mp3", "MP3 ", "MPEG audio file", 128, 990},
                      FormatCase{"Aac", MediaFormat::kAac, "a.m4a", "M4A ", "AAC audio file", 128, 1000},
                      FormatCase{"Alac", MediaFormat::kAlac, "a.m4a", "M4A ", "Apple Lossless audio file", 1411, 1000},
                      FormatCase{"Wav", MediaFormat::kWav, "a.wav", "WAV ", "WAV audio file", 705, 1000},
                      FormatCase{"Aiff", MediaFormat::kAiff, "a.aif", "AIFF", "AIFF audio file", 705, 1000}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

TEST(FileTags, Id3v1AloneGivesItsTextsAndNumbers) {
    test::TempDir dir;
    const std::string path = dir.File("old.mp3");
    test::WriteSilentMedia(path, MediaFormat::kMp3);
    MediaTags tags;
    tags.title = "Old Song";
    tags.artist = "Old Band";
    tags.album = "Old Album";
    // ID3v1 stores a genre as a number in a fixed list, so the name checked below has to be looked
    // up again from that number.
    tags.genre = "Rock";
    tags.year = 1987;
    tags.track = 7;
    tags.id3v1Only = true;
    ASSERT_TRUE(test::TagMedia(path, tags));

    const Read read = ReadAt(path);
    EXPECT_TRUE(read.facts.tagged);
    EXPECT_EQ(read.texts.Of(TagText::kTitle), "Old Song");
    EXPECT_EQ(read.texts.Of(TagText::kArtist), "Old Band");
    EXPECT_EQ(read.texts.Of(TagText::kAlbum), "Old Album");
    EXPECT_EQ(read.texts.Of(TagText::kGenre), "Rock");
    EXPECT_EQ(read.facts.year, 1987u);
    EXPECT_EQ(read.facts.trackNumber, 7u);
}

// What the file and its tags say it holds.
TEST(FileTags, KindOfMediaFromTheFileAndItsTags) {
    struct Case {
        const char *what;
        MediaFormat format;
        const char *fileName;
        MediaTags tags;
        std::uint32_t mediaType;
    };
    // The mediaKind numbers are matched to their expected types in the table below: 10 to a TV
    // show, 2 to an audiobook and 6 to a music video.
    MediaTags tvShow;
    tvShow.title = "Pilot";
    tvShow.mediaKind = 10;
    tvShow.show = "The Show";
    tvShow.season = 2;
    tvShow.episode = 5;
    MediaTags audiobook;
    audiobook.mediaKind = 2;
    MediaTags podcastFlag;
    podcastFlag.podcast = true;
    MediaTags podcastGenre;
    podcastGenre.genre = "Podcast";
    MediaTags musicVideo;
    musicVideo.mediaKind = 6;
    // Some cases differ in one thing only. b.m4b carries no kind, so its extension alone makes it
    // an audiobook, while s.mp4 holds only sound and must be music although v.mp4 holds video.
    const Case cases[] = {
        {"a video track", MediaFormat::kVideo, "v.m4v", MediaTags{}, kMediaMovie},
        {"a TV show", MediaFormat::kVideo, "v.mp4", tvShow, kMediaTVShow},
        {"a music video", MediaFormat::kVideo, "v.mp4", musicVideo, kMediaMusicVideo},
        {"an audiobook by its kind", MediaFormat::kAac, "b.m4a", audiobook, kMediaAudiobook},
        {"an audiobook by its name", MediaFormat::kAac, "b.m4b", MediaTags{}, kMediaAudiobook},
        {"a podcast by its flag", MediaFormat::kAac, "p.m4a", podcastFlag, kMediaPodcast},
        {"an MP3 podcast by its frame", MediaFormat::kMp3, "p.mp3", podcastFlag, kMediaPodcast},
        {"an MP3 podcast by its genre", MediaFormat::kMp3, "p.mp3", podcastGenre, kMediaPodcast},
        {"sound in an .mp4", MediaFormat::kAac, "s.mp4", MediaTags{}, kMediaMusic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, because file names such as v.mp4 and p.mp3 come up more
        // than once.
        test::TempDir dir;
        const std::string path = dir.File(c.fileName);
        test::WriteSilentMedia(path, c.format);
        ASSERT_TRUE(test::TagMedia(path, c.tags));
        const Read read = ReadAt(path);
        // This holds even for the cases with an empty MediaTags: tagged says that the file could
        // be parsed, not that it carries any text.
        EXPECT_TRUE(read.facts.tagged);
        EXPECT_EQ(read.facts.mediaType, c.mediaType);
        if (c.mediaType == kMediaTVShow) {
            EXPECT_EQ(read.texts.Of(TagText::kShow), "The Show");
            EXPECT_EQ(read.facts.seasonNumber, 2u);
            EXPECT_EQ(read.facts.episodeNumber, 5u);
        }
        if (c.format == MediaFormat::kVideo) {
            EXPECT_EQ(read.texts.Of(TagText::kFiletype), "MPEG-4 video file");
        }
    }
}

// A file of no tags is read; one whose tags or stream cannot be parsed is
// still read, untagged, its kind from its name, with no texts.
TEST(FileTags, FilesWithoutTagsOrWithDamagedOnes) {
    struct Case {
        const char *what;
        const char *fileName;
        std::vector<std::uint8_t> bytes;
        bool tagged;
        std::uint32_t mediaType;
    };
    // An ID3v2 size is four bytes of seven bits each, so 0x7F four times claims 268,435,455 bytes,
    // while only 300 follow the header.
    std::vector<std::uint8_t> id3Past = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    id3Past.insert(id3Past.end(), 300, 0xAB);
    std::vector<std::uint8_t> mp4Cut = test::SilentMedia(MediaFormat::kAac);
    mp4Cut.resize(60);  // the moov box runs past the end
    std::vector<std::uint8_t> riffCut = test::SilentMedia(MediaFormat::kWav);
    // Twenty bytes are fewer than the 44 of a plain PCM WAV header, so the cut comes before any
    // samples.
    riffCut.resize(20);
    std::vector<std::uint8_t> garbage(4096);
    // Steps of 7 pass through all 256 byte values before repeating. 0xFF is always followed by
    // 0x06, which cannot be the second byte of an MPEG frame sync, so no frame is found by chance.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The WAV named .mp3 must still count as tagged, so a misleading name does not make the read
    // fail. Among the damaged files the name decides: d.m4v is a movie and d.m4a is music.
    const Case cases[] = {
        {"a WAV file of no tags", "t.wav", test::SilentMedia(MediaFormat::kWav), true, kMediaMusic},
        {"an MP3 of no tags", "t.mp3", test::SilentMedia(MediaFormat::kMp3), true, kMediaMusic},
        {"a WAV file named .mp3", "t.mp3", test::SilentMedia(MediaFormat::kWav), true, kMediaMusic},
        {"an ID3v2 tag past the end", "d.mp3", id3Past, false, kMediaMusic},
        {"an MP4 cut in its moov box", "d.m4v", mp4Cut, false, kMediaMovie},
        {"a RIFF header cut short", "d.wav", riffCut, false, kMediaMusic},
        {"bytes of no format", "d.m4a", garbage, false, kMediaMusic},
        {"an empty file", "e.mp3", {}, false, kMediaMusic},
        {"a file of another kind", "notes.txt", garbage, false, kMediaMusic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.File(c.fileName);
        {
            // The inner scope closes the stream, and so flushes it, before ReadAt opens the file.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        const Read read = ReadAt(path);
        EXPECT_EQ(read.result, TagRead::kRead);
        EXPECT_EQ(read.facts.tagged, c.tagged);
        EXPECT_EQ(read.facts.mediaType, c.mediaType);
        EXPECT_EQ(read.texts.Of(TagText::kTitle), "");
        if (!c.tagged) {
            // The map itself is checked, so not even a filetype text may be put for a file that
            // could not be parsed.
            EXPECT_TRUE(read.texts.texts.empty());
        }
    }
}

TEST(FileTags, TheEmbeddedPictureAsStored) {
    // Only the opening bytes are those of a real JPEG or PNG, and the rest is filler, so the
    // format has to be told without decoding a picture.
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'j', 'p', 'e', 'g', 0xFF, 0xD9};
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'p', 'n', 'g'};
    struct Case {
        const char *what;
        MediaFormat format;
        const char *fileName;
        std::vector<std::uint8_t> cover;
        bool png;
        CoverFormat expected;
    };
    // The last case stores plain text as a cover and expects kNone, so being stored as a picture
    // is not enough; the bytes must look like one.
    const Case cases[] = {
        {"a JPEG in an MP3", MediaFormat::kMp3, "a.mp3", jpeg, false, CoverFormat::kJpeg},
        {"a PNG in an MP4", MediaFormat::kAac, "a.m4a", png, true, CoverFormat::kPng},
        {"none", MediaFormat::kMp3, "b.mp3", {}, false, CoverFormat::kNone},
        {"bytes of no picture", MediaFormat::kAac, "c.m4a", {'t', 'e', 'x', 't'}, false, CoverFormat::kNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.File(c.fileName);
        test::WriteSilentMedia(path, c.format);
        MediaTags tags = FullTags();
        tags.cover = c.cover;
        tags.coverIsPng = c.png;
        ASSERT_TRUE(test::TagMedia(path, tags));
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<unsigned char> bytes;
        EXPECT_EQ(ReadCoverArt(fd, path.c_str(), bytes), c.expected);
        close(fd);
        if (c.expected != CoverFormat::kNone) {
            // The cover must come back byte for byte, neither converted nor trimmed. Where no
            // format is recognised, the buffer must stay empty even though the file holds a cover.
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), c.cover);
        } else {
            EXPECT_TRUE(bytes.empty());
        }
    }
}

TEST(FileTags, ASinkWithoutMemoryEndsTheRead) {
    test::TempDir dir;
    const std::string path = dir.File("a.mp3");
    test::WriteSilentMedia(path, MediaFormat::kMp3);
    ASSERT_TRUE(test::TagMedia(path, FullTags()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileFacts facts;
    CollectedTexts texts;
    // The first text offered is refused, and the read must report that as kNoMemory rather than go
    // on and return kRead.
    texts.refuse = true;
    EXPECT_EQ(ReadFileTags(fd, path.c_str(), facts, texts), TagRead::kNoMemory);
    close(fd);
}

// The file is only read: not a byte of it changes.
TEST(FileTags, NeverWritesTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("a.m4a");
    test::WriteSilentMedia(path, MediaFormat::kAac);
    ASSERT_TRUE(test::TagMedia(path, FullTags()));
    // Taken after tagging, which does change the file, so that only the read lies between the two
    // copies.
    const auto before = test::ReadFile(path);
    // With write permission gone, a read that needed to open the file for writing would fail for
    // an ordinary user. Root is not held back by the mode, so the bytes are compared as well.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const Read read = ReadAt(path);
    EXPECT_TRUE(read.facts.tagged);
    EXPECT_EQ(test::ReadFile(path), before);
}

}  // namespace
}  // namespace itdb

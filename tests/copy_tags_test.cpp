// --tag-copies: a copy's plays and rating in its own tags, read back through
// TagLib; the source untouched, and a copy without tags byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <aifffile.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <popularimeterframe.h>
#include <textidentificationframe.h>
#include <wavfile.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "copy_files.h"
#include "support/media_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

using itdb2m3u::CopyFile;
using itdb2m3u::CopyFolder;
using itdb2m3u::CopyResult;

// What a copy's tags say of its plays and rating, whatever its format.
struct PlaysRead {
    bool found = false;   // the file was read and has the counter
    int popmRating = -1;  // ID3v2 only
    std::string fmpsRating, fmpsPlaycount;
};

void FromId3(TagLib::ID3v2::Tag *tag, PlaysRead &read) {
    if (!tag) return;
    const TagLib::ID3v2::FrameList popm = tag->frameListMap()["POPM"];
    if (popm.size() != 1) return;
    const auto *frame = dynamic_cast<TagLib::ID3v2::PopularimeterFrame *>(popm.front());
    if (!frame) return;
    read.popmRating = frame->rating();
    read.fmpsPlaycount = std::to_string(frame->counter()) + "/";
    for (const char *description : {"FMPS_Rating", "FMPS_Playcount"}) {
        auto *text = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, description);
        if (!text) continue;
        const TagLib::StringList fields = text->fieldList();
        const std::string value = fields.size() == 2 ? fields[1].to8Bit(true) : "?";
        (std::string(description) == "FMPS_Rating" ? read.fmpsRating : read.fmpsPlaycount) += value;
    }
    read.found = true;
}

PlaysRead ReadPlays(const std::string &path, MediaFormat format) {
    PlaysRead read;
    switch (format) {
        case MediaFormat::kMp3: {
            TagLib::MPEG::File file(path.c_str(), false);
            FromId3(file.ID3v2Tag(false), read);
            break;
        }
        case MediaFormat::kWav: {
            TagLib::RIFF::WAV::File file(path.c_str(), false);
            if (file.hasID3v2Tag()) FromId3(file.ID3v2Tag(), read);
            break;
        }
        case MediaFormat::kAiff: {
            TagLib::RIFF::AIFF::File file(path.c_str(), false);
            if (file.hasID3v2Tag()) FromId3(file.tag(), read);
            break;
        }
        default: {
            TagLib::MP4::File file(path.c_str(), false);
            const TagLib::MP4::ItemMap items = file.tag()->itemMap();
            const auto text = [&](const char *key) {
                const auto found = items.find(key);
                return found == items.end() ? std::string() : found->second.toStringList().toString().to8Bit(true);
            };
            read.fmpsRating = text("----:com.apple.iTunes:FMPS_Rating");
            read.fmpsPlaycount = text("----:com.apple.iTunes:FMPS_Playcount");
            read.found = !read.fmpsPlaycount.empty();
            break;
        }
    }
    return read;
}

const char *Extension(MediaFormat format) {
    switch (format) {
        case MediaFormat::kMp3: return "mp3";
        case MediaFormat::kWav: return "wav";
        case MediaFormat::kAiff: return "aiff";
        default: return "m4a";
    }
}

// Each format's copy tagged and read back: the rating and counts as the
// record has them, the source and its time kept, and with no rating none
// written (one the file had gone).
TEST(CopyTags, EachFormatsCopyCarriesThePlaysAndRating) {
    const struct {
        MediaFormat format;
        std::uint8_t rating;
        std::uint32_t plays;
        int popm;  // -1: not ID3v2
        const char *fmpsRating;
    } cases[] = {
        {MediaFormat::kMp3, 80, 12, 204, "0.8"}, {MediaFormat::kMp3, 100, 4294967295u, 255, "1.0"},
        {MediaFormat::kMp3, 0, 0, 0, ""},        {MediaFormat::kMp3, 45, 3, 115, "0.45"},
        {MediaFormat::kAac, 60, 7, -1, "0.6"},   {MediaFormat::kAlac, 0, 9, -1, ""},
        {MediaFormat::kWav, 20, 1, 51, "0.2"},   {MediaFormat::kAiff, 40, 250, 102, "0.4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(Extension(c.format)) + " rating " + std::to_string(c.rating));
        TempDir tmp;
        const std::string source = tmp.File(std::string("source.") + Extension(c.format));
        WriteSilentMedia(source, c.format);
        MediaTags given;
        given.title = "Night Drive";
        given.artist = "The Examples";
        ASSERT_TRUE(TagMedia(source, given));
        const std::string before = ReadFile(source);
        struct stat sourceStat;
        ASSERT_EQ(stat(source.c_str(), &sourceStat), 0);

        CopyFolder folder(tmp.File("copies").c_str());
        ASSERT_TRUE(folder.IsOpen());
        const std::string name = std::string("A/copy.") + Extension(c.format);
        const PlayTags tags{c.rating, c.plays};
        // Tagged twice: the second run's tags replace the first's, never
        // beside them (a rating given before, none now, is gone).
        const PlayTags earlier{90, 1};
        ASSERT_EQ(CopyFile(
                      source.c_str(), folder, name, [](std::uint64_t) {}, &earlier)
                      .kind,
                  CopyResult::Kind::kCopied);
        const CopyResult result = CopyFile(
            source.c_str(), folder, name, [](std::uint64_t) {}, &tags);
        ASSERT_EQ(result.kind, CopyResult::Kind::kCopied) << result.cause;
        EXPECT_EQ(result.tagProblem, "");

        const std::string copy = tmp.File("copies/" + name);
        const PlaysRead read = ReadPlays(copy, c.format);
        ASSERT_TRUE(read.found);
        if (c.popm >= 0) {
            EXPECT_EQ(read.popmRating, c.popm);
            EXPECT_EQ(read.fmpsPlaycount, std::to_string(c.plays) + "/" + std::to_string(c.plays));
        } else {
            EXPECT_EQ(read.fmpsPlaycount, std::to_string(c.plays));
        }
        EXPECT_EQ(read.fmpsRating, c.fmpsRating);
        // The other tags are as they were.
        TagLib::FileRef ref(copy.c_str());
        ASSERT_FALSE(ref.isNull());
        EXPECT_EQ(ref.tag()->title().to8Bit(true), "Night Drive");
        EXPECT_EQ(ref.tag()->artist().to8Bit(true), "The Examples");

        EXPECT_EQ(ReadFile(source), before);
        struct stat copyStat;
        ASSERT_EQ(stat(copy.c_str(), &copyStat), 0);
        EXPECT_EQ(copyStat.st_mtim.tv_sec, sourceStat.st_mtim.tv_sec);
        EXPECT_NE(ReadFile(copy), before);
        // Without tags asked for, the copy is the source's bytes again.
        ASSERT_EQ(CopyFile(source.c_str(), folder, name, [](std::uint64_t) {}).kind, CopyResult::Kind::kCopied);
        EXPECT_EQ(ReadFile(copy), before);
    }
}

// A file TagLib cannot read as its name says is copied untagged, byte for
// byte, with the cause; one of a format without these tags is copied as it
// is and no problem.
TEST(CopyTags, FilesThatCannotBeTaggedAreCopiedAsTheyAre) {
    const struct {
        const char *name;
        std::string bytes;
        bool problem;
    } cases[] = {
        {"broken.mp3", std::string("not an MPEG stream at all, only words\n"), true},
        {"broken.m4a",
         std::string("\0\0\0\x10"
                     "ftypM4A \0\0\0\0 and nothing after",
                     34),
         true},
        {"book.aa", std::string("an audible book of some kind"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string source = tmp.File(c.name);
        std::ofstream(source, std::ios::binary) << c.bytes;
        CopyFolder folder(tmp.File("copies").c_str());
        const PlayTags tags{80, 12};
        std::uint64_t advanced = 0;
        const CopyResult result = CopyFile(
            source.c_str(), folder, c.name, [&](std::uint64_t n) { advanced += n; }, &tags);
        ASSERT_EQ(result.kind, CopyResult::Kind::kCopied) << result.cause;
        EXPECT_EQ(!result.tagProblem.empty(), c.problem) << result.tagProblem;
        EXPECT_EQ(ReadFile(tmp.File(std::string("copies/") + c.name)), c.bytes);
        EXPECT_EQ(ReadFile(source), c.bytes);
        EXPECT_EQ(advanced, c.bytes.size());  // the bytes told once, however often copied
    }
}

}  // namespace
}  // namespace itdb::test

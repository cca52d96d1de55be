// itdb2m3u --tag-copies: the records' plays and rating (merged with the
// Play Counts file) in the copies' tags, the player's files untouched, a
// copy that cannot be tagged told and left as it is.
#include <gtest/gtest.h>

#include <id3v2tag.h>
#include <mpegfile.h>
#include <popularimeterframe.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_runner.h"
#include "support/media_files.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// The sum is 3'782'844'800: it fits 32 unsigned bits but not a signed int, so the u suffixes
// matter.
constexpr std::uint32_t kLastPlayed = 2'082'844'800u + 1'700'000'000u;

TEST(CliTagCopies, TheRecordsPlaysAndRatingInTheCopies) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    const fs::path itunes = mount / "iPod_Control" / "iTunes";
    fs::create_directories(itunes);
    fs::create_directories(mount / "iPod_Control" / "Music" / "F00");
    // The paths use the player's colons and name the two files written below. Neither record has
    // an album, which is why the copies land in "Band/Unknown Album".
    BuildDatabase({{1, {{1, "One"}, {4, "Band"}, {2, ":iPod_Control:Music:F00:1.mp3"}}, 100'000},
                   {2, {{1, "Two"}, {4, "Band"}, {2, ":iPod_Control:Music:F00:2.mp3"}}, 100'000}},
                  {{"Library", {1, 2}, true}})
        .WriteTo((itunes / "iTunesDB").string());
    // Entries pair with the records by position: track One gets 3 plays and rating 80, track Two 1
    // play and rating 20. BuildDatabase is given no plays or ratings, so the tags checked below
    // can only come from this file.
    PlayCountsFile({{3, kLastPlayed, 0, 80}, {1, kLastPlayed, 0, 20}}).WriteTo((itunes / "Play Counts").string());
    const std::string one = (mount / "iPod_Control/Music/F00/1.mp3").string();
    const std::string two = (mount / "iPod_Control/Music/F00/2.mp3").string();
    WriteSilentMedia(one, MediaFormat::kMp3);
    // Plain text under an .mp3 name: it can be copied but not tagged, which is the one failure
    // this run is to meet.
    std::ofstream(two, std::ios::binary) << "no MPEG stream in here";
    const std::string oneBytes = ReadFile(one), twoBytes = ReadFile(two);

    const std::string copies = tmp.File("copies");
    const ProgramResult r = RunCli({"--tag-copies", "--copy-to", copies, mount.string()});
    // Both copies are made, yet one that stayed untagged is enough for status 1.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: cannot tag the copy " + copies + "/Band/Unknown Album/Two.mp3: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(one), oneBytes);
    EXPECT_EQ(ReadFile(two), twoBytes);
    EXPECT_EQ(ReadFile(copies + "/Band/Unknown Album/Two.mp3"), twoBytes);

    TagLib::MPEG::File tagged((copies + "/Band/Unknown Album/One.mp3").c_str(), false);
    ASSERT_TRUE(tagged.isValid());
    ASSERT_NE(tagged.ID3v2Tag(false), nullptr);
    // The list holds pointers to frames that the tag owns, so tagged has to stay alive while popm
    // and frame are used.
    const TagLib::ID3v2::FrameList popm = tagged.ID3v2Tag(false)->frameListMap()["POPM"];
    ASSERT_EQ(popm.size(), 1u);
    const auto *frame = dynamic_cast<TagLib::ID3v2::PopularimeterFrame *>(popm.front());
    ASSERT_NE(frame, nullptr);
    // The rating goes from a scale of 100 to one of 255: 80 * 255 / 100 = 204.
    EXPECT_EQ(frame->rating(), 204);
    EXPECT_EQ(frame->counter(), 3u);

    // Without the option the copies are the player's bytes.
    const std::string plain = tmp.File("plain");
    ASSERT_EQ(RunCli({"--copy-to", plain, mount.string()}).status, 0);
    EXPECT_EQ(ReadFile(plain + "/Band/Unknown Album/One.mp3"), oneBytes);
    EXPECT_EQ(ReadFile(plain + "/Band/Unknown Album/Two.mp3"), twoBytes);

    const ProgramResult usage = RunCli({"--tag-copies", mount.string()});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("itdb2m3u: --tag-copies tags the copies of --copy-to, which is missing"),
              std::string::npos)
        << usage.err;
}

}  // namespace
}  // namespace itdb::test

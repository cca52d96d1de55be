/*
 * Runs the database listing against small databases built in memory and compares everything it
 * writes to standard output, byte for byte, with fixed text. The tests go through one helper that
 * sets the print level, captures the output and hands back the return code, except the last, which
 * calls the string printer directly. The fixture's tracks and playlists are shared by the three
 * expected texts below it, so a change to its data must be matched in each of them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output/listing.h"
#include "records/records.h"
#include "support/memory_database.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// The level is set through Globals, which lives until the return, so it covers the whole listing.
// The flush moves buffered text out of stdio before the capture is read.
std::string Dump(ItdbDatabase *db, int level, int *result = nullptr) {
    Globals globals(0, level);
    testing::internal::CaptureStdout();
    const int r = DumpiTunesDB(db, nullptr);
    std::fflush(stdout);
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
}

// Item 53 has no track here; the listing still prints its id, since playlist lines show ids and
// not titles.
void RoadTrip(MemoryDatabase &m) {
    m.AddTrack({.id = 52,
                .title = "Night Drive",
                .path = "/Music/F01/ABCD.mp3",
                .artist = "The Examples",
                .album = "Samples",
                .genre = "Jazz"});
    m.AddPlaylist("Road Trip", {52, 53});
}

TEST(Listing, WorkedExampleAtLevelsOneAndTwo) {
    MemoryDatabase m;
    RoadTrip(m);
    EXPECT_EQ(Dump(m.Db(), 1),
              "[Items]\n"
              "\tNight Drive\n"
              "[Playlists]\n"
              "\tRoad Trip\n"
              "\t\t[track_id=52]\n"
              "\t\t[track_id=53]\n");
    EXPECT_EQ(Dump(m.Db(), 2),
              "[Items]\n"
              "\tNight Drive\n"
              "\t\t[szPath=\"/Music/F01/ABCD.mp3\"]\n"
              "\t\t[szAlbum=\"Samples\"]\n"
              "\t\t[szArtist=\"The Examples\"]\n"
              "\t\t[szGenre=\"Jazz\"]\n"
              "[Playlists]\n"
              "\tRoad Trip\n"
              "\t\t[track_id=52]\n"
              "\t\t[track_id=53]\n");
}

// One track with every slot filled (slot n holds "vn", slot 8 a text with
// quotes, a tab and a line feed), tracks whose title is missing or empty,
// and playlists without a name, with an empty name and with a name.
class ListingFixture : public testing::Test {
protected:
    void SetUp() override {
        ItdbTrack &full = m_.AddTrack({.id = 1});
        for (std::size_t i = 0; i < kStringSlotCount; ++i) {
            // The index counts from 0, so i == 7 is slot 8, printed as szComment, and slot 1 (the
            // title) gets "v1".
            const std::string text =
                i == 7 ? std::string("say \"hi\"\tthen\nmore") : std::string("v").append(std::to_string(i + 1));
            MemoryDatabase::SetText(full.strings, kStringSlots[i].member, text.c_str());
        }
        // Has text in several slots but no title: the expected listings leave out the whole track,
        // not just its title line.
        ItdbTrack &untitled = m_.AddTrack({.id = 2, .path = "/p.mp3", .artist = "a", .album = "b", .genre = "g"});
        MemoryDatabase::SetText(untitled.strings, &ItdbStrings::szComment, "c");
        m_.AddTrack({.id = 3, .title = "", .path = "/q.mp3"});

        // Without a name only the name line goes; the items are still listed. The second id is the
        // largest 32-bit value and must print unsigned, not as -1.
        m_.AddPlaylist(nullptr, {7, 4294967295u});
        ItdbPlaylist &mix = m_.AddPlaylist("Mix", {1});
        MemoryDatabase::SetText(mix.strings, &ItdbStrings::szPath, "");  // empty: no line
        MemoryDatabase::SetText(mix.strings, &ItdbStrings::szComment, "pc");
        m_.AddPlaylist("", {9});
    }

    MemoryDatabase m_;
};

// The last line, id 9, belongs to the playlist with the empty name, although it reads as if it
// were under Mix.
constexpr const char *kLevelOne =
    "[Items]\n"
    "\tv1\n"
    "[Playlists]\n"
    "\t\t[track_id=7]\n"
    "\t\t[track_id=4294967295]\n"
    "\tMix\n"
    "\t\t[track_id=1]\n"
    "\t\t[track_id=9]\n";

constexpr const char *kLevelTwo =
    "[Items]\n"
    "\tv1\n"
    "\t\t[szPath=\"v2\"]\n"
    "\t\t[szAlbum=\"v3\"]\n"
    "\t\t[szArtist=\"v4\"]\n"
    "\t\t[szGenre=\"v5\"]\n"
    "\t\t[szFiletype=\"v6\"]\n"
    "[Playlists]\n"
    "\t\t[track_id=7]\n"
    "\t\t[track_id=4294967295]\n"
    "\tMix\n"
    "\t\t[track_id=1]\n"
    "\t\t[track_id=9]\n";

// The quotes, tab and line feed in szComment come out unescaped, so that entry spans two lines.
constexpr const char *kLevelThree =
    "[Items]\n"
    "\tv1\n"
    "\t\t[szPath=\"v2\"]\n"
    "\t\t[szAlbum=\"v3\"]\n"
    "\t\t[szArtist=\"v4\"]\n"
    "\t\t[szGenre=\"v5\"]\n"
    "\t\t[szFiletype=\"v6\"]\n"
    "\t\t[szEQ=\"v7\"]\n"
    "\t\t[szComment=\"say \"hi\"\tthen\nmore\"]\n"
    "\t\t[szCategory=\"v9\"]\n"
    "\t\t[szComposer=\"v10\"]\n"
    "\t\t[szGrouping=\"v11\"]\n"
    "\t\t[szDescription=\"v12\"]\n"
    "\t\t[szPodcastEnclosureURL=\"v13\"]\n"
    "\t\t[szPodcastRSSURL=\"v14\"]\n"
    "\t\t[szChapter=\"v15\"]\n"
    "\t\t[szSubtitle=\"v16\"]\n"
    "\t\t[szShow=\"v17\"]\n"
    "\t\t[szEpisode=\"v18\"]\n"
    "\t\t[szTVNetwork=\"v19\"]\n"
    "\t\t[szAlbumArtist=\"v20\"]\n"
    "\t\t[szSmartPlaylistData=\"v21\"]\n"
    "\t\t[szSmartPlaylistRules=\"v22\"]\n"
    "\t\t[szSmartPlaylistIndex=\"v23\"]\n"
    "[Playlists]\n"
    "\t\t[track_id=7]\n"
    "\t\t[track_id=4294967295]\n"
    "\tMix\n"
    "\t\t[szComment=\"pc\"]\n"
    "\t\t[track_id=1]\n"
    "\t\t[track_id=9]\n";

// Levels below 1 print not even the headings yet still return 0, and level 4 prints the same as 3.
TEST_F(ListingFixture, EachLevelPrintsItsSlots) {
    const struct {
        int level;
        const char *expected;
    } cases[] = {
        {-1, ""}, {0, ""}, {1, kLevelOne}, {2, kLevelTwo}, {3, kLevelThree}, {4, kLevelThree},
    };
    for (const auto &c : cases) {
        // Starts at a value the listing is not expected to return, so a result never stored fails
        // the check.
        int result = -2;
        EXPECT_EQ(Dump(m_.Db(), c.level, &result), c.expected) << "level " << c.level;
        EXPECT_EQ(result, 0) << "level " << c.level;
    }
}

TEST(Listing, EmptyDatabasePrintsTheHeadingsOnly) {
    ItdbDatabase db{};
    EXPECT_EQ(Dump(&db, 1), "[Items]\n[Playlists]\n");
}

TEST(Listing, NullHandleIsRefusedSilently) {
    int result = 0;
    EXPECT_EQ(Dump(nullptr, 3, &result), "");
    EXPECT_EQ(result, -1);
}

TEST(Listing, PrintStringsOfNoBlockPrintsNothing) {
    Globals globals(0, 3);
    testing::internal::CaptureStdout();
    PrintStrings(nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace itdb::test

// A shuffle without a database: its iTunesSD gives the tracks (texts from
// the tags of the files at its paths, the rest from the list) and the
// playlists, in order and named as the player speaks them; its iTunesStats
// their plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/shuffle_list.h"
#include "support/chunk_reader.h"
#include "support/media_files.h"
#include "support/real_shuffle_tree.h"
#include "support/shuffle_builder.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// Opens a player's tree from its files instead of a database and checks each source of the result
// in turn: the report's counts, the tag texts, the list's fields, the merged stats and the
// playlists with their order.
TEST(ShuffleSource, TheRealListGivesItsTracksAndPlaylists) {
    const RealShuffleTree tree;
    if (!tree.present) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    ItdbDatabase db{};
    ItdbOpenReport report{};
    report.size = sizeof report;
    ItdbOpenOptions options{};
    options.size = sizeof options;
    options.report = &report;
    options.source = ITDB_SOURCE_FILES;
    const LogCapture log;
    ASSERT_EQ(OpeniTunesDBEx(tree.mount.c_str(), &db, &options), 0);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    EXPECT_EQ(report.shuffle_tracks, 13u);
    EXPECT_EQ(report.shuffle_playlists, 4u);
    EXPECT_EQ(report.shuffle_stats, 13u);
    // The tracks are counted as the shuffle's own, so the count of file tracks stays at zero
    // though the texts come from tags.
    EXPECT_EQ(report.file_tracks, 0u);
    const std::vector<ItdbTrack *> tracks = ListOf(db.pFirstTrack);
    ASSERT_EQ(tracks.size(), 13u);
    EXPECT_STREQ(tracks[0]->strings.szTitle, "Song 0");
    EXPECT_STREQ(tracks[0]->strings.szArtist, "Artist 0");
    // The path keeps the slashes of the list; it is not turned into the colon form that a database
    // stores.
    EXPECT_STREQ(tracks[0]->strings.szPath, "/iPod_Control/Music/F01/CWDY.mp3");
    EXPECT_STREQ(tracks[0]->strings.szFiletype, "MPEG audio file");
    EXPECT_EQ(tracks[0]->header.length, 377312u);
    EXPECT_EQ(tracks[0]->header.dbid, 0x4f0995477faf2aa7u);
    EXPECT_EQ(tracks[6]->header.track_number, 3u);
    EXPECT_STREQ(tracks[9]->strings.szFiletype, "AIFF audio file");
    EXPECT_EQ(tracks[6]->header.play_count, 1u);  // from iTunesStats
    EXPECT_EQ(tracks[11]->header.bookmark_time, 7232u);
    // Podcasts and audiobooks take the type of their list.
    EXPECT_EQ(tracks[1]->header.media_type, 0x04u);
    EXPECT_EQ(tracks[12]->header.media_type, 0x08u);
    EXPECT_EQ(tracks[8]->header.media_type, 0x01u);
    const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 4u);
    EXPECT_STREQ(playlists[0]->strings.szTitle, "Shuffle");
    EXPECT_EQ(playlists[0]->header.is_master, 1u);
    EXPECT_STREQ(playlists[1]->strings.szTitle, "Podcasts");
    EXPECT_EQ(playlists[1]->header.podcast_flag, 1u);
    EXPECT_STREQ(playlists[3]->strings.szTitle, "Audiobooks");
    // Collects the ids by following the links, so both the membership and the order are compared.
    // The master list holds five of the 13 tracks, so it must not be filled with the whole
    // library.
    std::vector<std::uint32_t> master;
    for (const ItdbPlaylistItem *i = playlists[0]->pFirstItem; i; i = i->pNext) master.push_back(i->header.track_id);
    EXPECT_EQ(master, (std::vector<std::uint32_t>{9, 11, 7, 8, 10}));
    // The stored count has to agree with the five items actually linked.
    EXPECT_EQ(playlists[0]->header.item_count, 5u);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

// The normal lists are "Playlist 1", "Playlist 2", ...; the 1st/2nd
// generation's file order is its one master list; a file not there gives
// its name's stem as the title.
TEST(ShuffleSource, BuiltListsAreNamedAsThePlayerSpeaksThem) {
    // Each pass has its own temporary directory, so the list of one format cannot be found by the
    // other.
    for (const bool bdhs : {true, false}) {
        SCOPED_TRACE(bdhs ? "bdhs" : "1st/2nd generation");
        TempDir tmp;
        // The directory's name is expected back as the title of the master playlist.
        const fs::path mount = tmp.Path() / "Mine";
        const fs::path itunes = mount / "iPod_Control" / "iTunes";
        fs::create_directories(itunes);
        // Only the list is written, never these two media files, so there are no tags to read and
        // the titles must come from the names: "Two.mp3" gives "Two".
        const std::vector<ShuffleTrackDef> tracks = {{"/iPod_Control/Music/F00/One.mp3", 1, 1000},
                                                     {"/iPod_Control/Music/F00/Two.mp3", 1, 2000}};
        // The braces hold indexes into tracks. The normal lists carry 5 and 6 yet are expected as
        // "Playlist 1" and "Playlist 2", so the number spoken is the list's place among the normal
        // ones, not that field.
        const BuiltShuffleFile list =
            bdhs ? BuildBdhsList(tracks,
                                 {{kShuffleMaster, 0, {1, 0}}, {kShuffleNormal, 5, {1}}, {kShuffleNormal, 6, {0}}})
                 : BuildOldList(tracks);
        WriteBytes((itunes / "iTunesSD").string(), list.bytes);
        ItdbDatabase db{};
        ItdbOpenOptions options{};
        options.size = sizeof options;
        options.source = ITDB_SOURCE_FILES;
        // No iTunesDB was written at this path; it only shows where the player's files lie, and
        // the source option makes the open build from them.
        ASSERT_EQ(OpeniTunesDBEx((itunes / "iTunesDB").c_str(), &db, &options), 0);
        const std::vector<ItdbTrack *> made = ListOf(db.pFirstTrack);
        ASSERT_EQ(made.size(), 2u);
        // The tracks keep the order of the file's track table, even where the master list plays
        // them as {1, 0}.
        EXPECT_STREQ(made[1]->strings.szTitle, "Two");
        std::vector<std::string> names;
        for (const ItdbPlaylist *p : ListOf(db.pFirstPlaylist)) names.push_back(p->strings.szTitle);
        if (bdhs)
            EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Playlist 1", "Playlist 2"}));
        else
            EXPECT_EQ(names, std::vector<std::string>{"Mine"});
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
}

}  // namespace
}  // namespace itdb::test

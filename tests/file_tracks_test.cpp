// An open whose tracks come from the player's music files: the files
// alone, or the database and the files it does not name.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/track_index.h"
#include "itunesdb.h"
#include "support/chunk_builder.h"
#include "support/media_files.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"
#include "tags/file_tags.h"

namespace itdb {
namespace {

namespace fs = std::filesystem;
using test::ListOf;
using test::MediaFormat;
using test::MediaTags;

// Builds a small player tree on disk, opens it through OpeniTunesDBEx with a chosen source of
// tracks, and checks the tracks, playlists, id index and open report that come back. Player lays
// out the music files, and a test that needs a database writes one with WriteDatabase before it
// calls Open. Open fills an Opened, whose destructor closes the database, so the lists a test
// looks at must not be used after that object's scope ends. Expected counts follow from how many
// of the tree's three files the database names.
MediaTags Tagged(const char *title, const char *artist, unsigned track) {
    MediaTags tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = "The Album";
    tags.track = track;
    tags.year = 2001;
    return tags;
}

// A player's tree: music files in two folders, and room for a database.
struct Player {
    // Members are initialised in the order of their declaration, and the paths below are built
    // from the members above them, so dir has to stay first.
    test::TempDir dir;
    fs::path mount = dir.Path() / "PLAYER";
    fs::path music = mount / "iPod_Control" / "Music";
    fs::path database = mount / "iPod_Control" / "iTunes" / "iTunesDB";

    // Of the two tagged files the one that sorts later is written first, so a list in path order
    // cannot come merely from the order of creation. The database's folder is made here because
    // the stream in WriteDatabase does not create directories.
    Player() {
        fs::create_directories(database.parent_path());
        Add("F01/ZZZZ.m4a", MediaFormat::kAac, Tagged("Second", "Band B", 2));
        Add("F00/AAAA.mp3", MediaFormat::kMp3, Tagged("First", "Band A", 1));
        fs::create_directories(music / "F02");
        // A file whose tags cannot be read is still a track.
        std::ofstream(music / "F02" / "NOTAGS.mp3") << "no stream, no tags";
    }
    // The stream is written first, then the tags go into that file. ASSERT_TRUE needs a function
    // that returns void, so it stands here and not in the constructor. A failure leaves Add alone:
    // the constructor goes on, with the failure recorded.
    void Add(const std::string &below, MediaFormat format, const MediaTags &tags) const {
        fs::create_directories((music / below).parent_path());
        test::WriteSilentMedia((music / below).string(), format);
        ASSERT_TRUE(test::TagMedia((music / below).string(), tags));
    }
    void WriteDatabase(const test::ChunkBuilder &db) const {
        const std::vector<std::uint8_t> &bytes = db.Bytes();
        // Opening the stream empties a file already there, and the temporary stream closes at the
        // end of the statement, so the bytes can be read by the open that follows.
        std::ofstream(database, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

struct Opened {
    // Neither 0 nor -1, the two results the tests expect, so a result that was not set cannot pass
    // for either.
    int result = -2;
    ItdbDatabase db{};
    ItdbOpenReport report{};
    Opened() = default;
    // A copy would hold the same list pointers, and both destructors would close them.
    Opened(const Opened &) = delete;
    ~Opened() { CloseiTunesDB(&db); }
};

// Fills an Opened in place, since it can be neither copied nor moved. The report lives in opened,
// so it outlasts the options, which end with this call.
void Open(const fs::path &path, int source, Opened &opened) {
    ItdbOpenOptions options = test::OptionsReportingTo(opened.report);
    options.source = source;
    opened.result = OpeniTunesDBEx(path.c_str(), &opened.db, &options);
}

TEST(FileTracks, TheFilesAloneAreEveryTrackAndTheMasterListsThemInPathOrder) {
    const Player player;
    // No database is written in this test: the second path names a file that does not exist in a
    // folder that does. With the files as the source, both starting points must give the same
    // lists.
    for (const fs::path &path : {player.mount, player.database}) {
        SCOPED_TRACE(path);
        const test::DroppedLog dropped;
        Opened o;
        Open(path, ITDB_SOURCE_FILES, o);
        ASSERT_EQ(o.result, 0);
        const std::vector<ItdbTrack *> tracks = ListOf(o.db.pFirstTrack);
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(o.report.file_tracks, 3u);
        EXPECT_EQ(o.report.first_file_track, tracks[0]);
        EXPECT_EQ(o.report.failure, ITDB_FAILURE_NONE);
        EXPECT_EQ(o.report.pFirstPlayerFileFailure, nullptr);

        EXPECT_STREQ(tracks[0]->strings.szPath, "/iPod_Control/Music/F00/AAAA.mp3");
        EXPECT_STREQ(tracks[0]->strings.szTitle, "First");
        EXPECT_STREQ(tracks[0]->strings.szArtist, "Band A");
        EXPECT_STREQ(tracks[0]->strings.szAlbum, "The Album");
        EXPECT_STREQ(tracks[0]->strings.szFiletype, "MPEG audio file");
        EXPECT_EQ(tracks[0]->header.track_number, 1u);
        EXPECT_EQ(tracks[0]->header.year, 2001u);
        EXPECT_EQ(tracks[0]->header.sample_rate, 44100u);
        EXPECT_EQ(tracks[0]->header.bitrate, 128u);
        EXPECT_GT(tracks[0]->header.length, 900u);
        // Measured on disk after tagging, so the tags' bytes count as well.
        EXPECT_EQ(tracks[0]->header.size, fs::file_size(player.music / "F00" / "AAAA.mp3"));
        EXPECT_EQ(tracks[0]->header.media_type, kMediaMusic);
        EXPECT_STREQ(tracks[1]->strings.szPath, "/iPod_Control/Music/F01/ZZZZ.m4a");
        EXPECT_STREQ(tracks[1]->strings.szTitle, "Second");
        EXPECT_STREQ(tracks[1]->strings.szFiletype, "AAC audio file");
        // No tags: its file name, its size, its kind.
        EXPECT_STREQ(tracks[2]->strings.szPath, "/iPod_Control/Music/F02/NOTAGS.mp3");
        EXPECT_STREQ(tracks[2]->strings.szTitle, "NOTAGS");
        EXPECT_EQ(tracks[2]->strings.szArtist, nullptr);
        // The length of the text "no stream, no tags", which is all the file holds.
        EXPECT_EQ(tracks[2]->header.size, 18u);
        EXPECT_EQ(tracks[2]->header.media_type, kMediaMusic);

        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // Ids count from 1 in list order. The index is asked by id alone, so in the second
            // pass it must lead to the new tracks, the first pass's database being closed by then.
            EXPECT_EQ(tracks[i]->header.id, i + 1);
            EXPECT_EQ(FindInIndex(tracks[i]->header.id), tracks[i]);
        }
        const std::vector<ItdbPlaylist *> playlists = ListOf(o.db.pFirstPlaylist);
        ASSERT_EQ(playlists.size(), 1u);
        // The title is the name of the mount folder, as there is no database to give one.
        EXPECT_STREQ(playlists[0]->strings.szTitle, "PLAYER");
        EXPECT_EQ(playlists[0]->header.is_master, 1);
        EXPECT_EQ(playlists[0]->header.item_count, 3u);
        std::vector<std::uint32_t> items;
        for (const ItdbPlaylistItem *item : ListOf(playlists[0]->pFirstItem)) items.push_back(item->header.track_id);
        EXPECT_EQ(items, (std::vector<std::uint32_t>{1, 2, 3}));
    }
}

// The database's tracks first, as they are; then the file it does not
// name (its paths compared in any case), with an id above its own, in a
// playlist of its own after the others.
TEST(FileTracks, TheFilesTheDatabaseDoesNotNameFollowItsTracks) {
    const Player player;
    // The first path differs from F00/AAAA.mp3 in case and still stands for that file. The third
    // has no file on disk, and its track stays in the list. That leaves NOTAGS.mp3 as the one file
    // to add.
    player.WriteDatabase(test::BuildDatabase({{7, {{1, "Known A"}, {2, ":iPod_Control:Music:f00:aaaa.MP3"}}},
                                              {40, {{1, "Known Z"}, {2, ":iPod_Control:Music:F01:ZZZZ.m4a"}}},
                                              {12, {{1, "Gone"}, {2, ":iPod_Control:Music:F05:GONE.mp3"}}}},
                                             {{"Player", {7, 40, 12}, true}, {"Mix", {40}}}));
    const test::DroppedLog dropped;
    Opened o;
    Open(player.database, ITDB_SOURCE_DATABASE_AND_FILES, o);
    ASSERT_EQ(o.result, 0);
    const std::vector<ItdbTrack *> tracks = ListOf(o.db.pFirstTrack);
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_STREQ(tracks[0]->strings.szTitle, "Known A");
    EXPECT_STREQ(tracks[1]->strings.szTitle, "Known Z");
    EXPECT_STREQ(tracks[2]->strings.szTitle, "Gone");
    EXPECT_STREQ(tracks[3]->strings.szTitle, "NOTAGS");
    EXPECT_STREQ(tracks[3]->strings.szPath, "/iPod_Control/Music/F02/NOTAGS.mp3");
    // One above the greatest id, 40, though the last track in the list has 12: counting on from
    // the last would give 13.
    EXPECT_EQ(tracks[3]->header.id, 41u);
    EXPECT_EQ(FindInIndex(41), tracks[3]);
    EXPECT_EQ(o.report.file_tracks, 1u);
    EXPECT_EQ(o.report.first_file_track, tracks[3]);

    const std::vector<ItdbPlaylist *> playlists = ListOf(o.db.pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 3u);
    EXPECT_STREQ(playlists[0]->strings.szTitle, "Player");
    // Still 7, 40 and 12: the added track does not join the database's own master.
    EXPECT_EQ(ListOf(playlists[0]->pFirstItem).size(), 3u);
    EXPECT_STREQ(playlists[2]->strings.szTitle, "Not in the database");
    EXPECT_EQ(playlists[2]->header.is_master, 0);
    const std::vector<ItdbPlaylistItem *> items = ListOf(playlists[2]->pFirstItem);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->header.track_id, 41u);
}

// The On-The-Go playlists still end the list, as the report says.
TEST(FileTracks, NotInTheDatabaseComesBeforeTheOnTheGoPlaylists) {
    const Player player;
    // One file of the three is named, so ZZZZ.m4a and NOTAGS.mp3 are left over and give the extra
    // playlist something to hold.
    player.WriteDatabase(
        test::BuildDatabase({{1, {{2, ":iPod_Control:Music:F00:AAAA.mp3"}}}}, {{"Player", {1}, true}}));
    test::OnTheGoFile({0}).WriteTo((player.database.parent_path() / "OTGPlaylistInfo").string());
    const test::DroppedLog dropped;
    Opened o;
    Open(player.database, ITDB_SOURCE_DATABASE_AND_FILES, o);
    ASSERT_EQ(o.result, 0);
    const std::vector<ItdbPlaylist *> playlists = ListOf(o.db.pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 3u);
    EXPECT_STREQ(playlists[1]->strings.szTitle, "Not in the database");
    EXPECT_EQ(o.report.pFirstOnTheGo, playlists[2]);
    // The report's pointer leads into the same linked list, and having no successor makes that
    // playlist the last one.
    EXPECT_EQ(playlists[2]->pNext, nullptr);
}

TEST(FileTracks, NoPlaylistWhenTheDatabaseNamesEveryFile) {
    const Player player;
    // The three paths cover the tree exactly, so nothing is left over. The result is the
    // database's one playlist, with no empty one added, and a null first_file_track.
    player.WriteDatabase(test::BuildDatabase({{1, {{2, ":iPod_Control:Music:F00:AAAA.mp3"}}},
                                              {2, {{2, ":iPod_Control:Music:F01:ZZZZ.m4a"}}},
                                              {3, {{2, ":iPod_Control:Music:F02:NOTAGS.mp3"}}}},
                                             {{"Player", {1, 2, 3}, true}}));
    Opened o;
    Open(player.database, ITDB_SOURCE_DATABASE_AND_FILES, o);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(ListOf(o.db.pFirstTrack).size(), 3u);
    EXPECT_EQ(ListOf(o.db.pFirstPlaylist).size(), 1u);
    EXPECT_EQ(o.report.file_tracks, 0u);
    EXPECT_EQ(o.report.first_file_track, nullptr);
}

// The database as it stands, by default and when it was not read in full:
// no file is taken in.
TEST(FileTracks, TheDefaultAndADamagedDatabaseTakeNoFile) {
    const Player player;
    test::ChunkBuilder db = test::BuildDatabase({{1, {{2, ":iPod_Control:Music:F00:AAAA.mp3"}}}}, {});
    player.WriteDatabase(db);
    {
        // The inner scope closes this database before its file is written again below.
        Opened o;
        Open(player.database, ITDB_SOURCE_DATABASE, o);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(ListOf(o.db.pFirstTrack).size(), 1u);
        EXPECT_EQ(o.report.file_tracks, 0u);
    }
    std::vector<std::uint8_t> cut = db.Bytes();
    // Ten bytes off the end make the read fail. Two music files are not named, so taking them in
    // would show as a file_tracks of 2.
    cut.resize(cut.size() - 10);
    std::ofstream(player.database, std::ios::binary)
        .write(reinterpret_cast<const char *>(cut.data()), static_cast<std::streamsize>(cut.size()));
    const test::DroppedLog dropped;
    Opened o;
    Open(player.database, ITDB_SOURCE_DATABASE_AND_FILES, o);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.report.file_tracks, 0u);
    EXPECT_EQ(ListOf(o.db.pFirstPlaylist).size(), 0u);
}

TEST(FileTracks, AnUnknownSourceIsRefused) {
    const Player player;
    const test::LogCapture log;
    Opened o;
    Open(player.mount, 3, o);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.db.pFirstTrack, nullptr);
    EXPECT_EQ(o.report.cause.code, ITDB_E_OPTIONS);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find("unknown source of tracks 3"), std::string::npos);
}

// A host built before the source existed passes shorter options: the
// database, as before.
TEST(FileTracks, OptionsWithoutTheSourceReadTheDatabase) {
    const Player player;
    player.WriteDatabase(test::BuildDatabase({{1, {{2, ":iPod_Control:Music:F00:AAAA.mp3"}}}}, {}));
    ItdbOpenOptions options{};
    // The size ends just before source, so the library must not look at that member. It is set to
    // the files on purpose: if it were read, the open would give three tracks and not one.
    options.size = offsetof(ItdbOpenOptions, source);
    options.source = ITDB_SOURCE_FILES;
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(player.database.c_str(), &db, &options), 0);
    EXPECT_EQ(ListOf(db.pFirstTrack).size(), 1u);
    CloseiTunesDB(&db);
}

TEST(FileTracks, NoMusicFolderIsNoTrack) {
    test::TempDir empty;
    Opened o;
    Open(empty.Path(), ITDB_SOURCE_FILES, o);
    // An empty folder is a success with empty lists: not even a master playlist is made, unlike
    // the open of a tree that has files.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.db.pFirstTrack, nullptr);
    EXPECT_EQ(o.db.pFirstPlaylist, nullptr);
    EXPECT_EQ(o.report.file_tracks, 0u);
}

}  // namespace
}  // namespace itdb

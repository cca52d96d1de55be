// itdb2m3u on a player whose music files are more than its database
// knows: --from-files (no database, or none usable), --orphans (files it
// forgot), the lines that say where the tracks came from, and the hint in
// a failure's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/chunk_builder.h"
#include "support/cli_runner.h"
#include "support/media_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// A player whose database may be gone: two tagged files in its music
// folders.
struct Player {
    // Must stay the first member: members are initialised in declaration order, and mount and out
    // are both built from tmp's path.
    TempDir tmp;
    fs::path mount = tmp.Path() / "player";
    fs::path itunes = mount / "iPod_Control" / "iTunes";
    fs::path music = mount / "iPod_Control" / "Music";
    std::string out = tmp.File("out");

    // Makes the iTunes folder but puts no iTunesDB in it, so a test starts without a database and
    // writes whichever one it needs.
    Player() {
        fs::create_directories(itunes);
        Add("F00/ABCD.mp3", MediaFormat::kMp3, "Night Drive", "The Examples", "Samples");
        Add("F01/WXYZ.m4a", MediaFormat::kAac, "Dawn", "Other Band", "Morning");
    }
    // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow; that
    // is why the tagging is done here. A failed tag ends this call alone, and the constructor goes
    // on to the next file.
    void Add(const std::string &below, MediaFormat format, const char *title, const char *artist,
             const char *album) const {
        fs::create_directories((music / below).parent_path());
        WriteSilentMedia((music / below).string(), format);
        MediaTags tags;
        tags.title = title;
        tags.artist = artist;
        tags.album = album;
        // Both files are track 1 of their albums, which is where the "01 " before the copies'
        // names comes from.
        tags.track = 1;
        ASSERT_TRUE(TagMedia((music / below).string(), tags));
    }
    // Gives the path as the CLI is expected to print it, so it can be compared as text with a
    // playlist's lines.
    std::string Path(const std::string &below) const { return (music / below).string(); }
};

TEST(CliFileTracks, FromFilesReadsEveryFileByItsTags) {
    const Player player;
    const ProgramResult r = RunCli({"--from-files", player.mount.string(), player.out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so one more line, such as a warning about the
    // absent database, would fail here.
    EXPECT_EQ(r.err, "itdb2m3u: reading the music files under " + player.mount.string() +
                         "\n"
                         "itdb2m3u: read 2 tracks from the music files' own tags\n");
    const std::string tracks = ReadFile(player.out + "/tracks.m3u");
    // The order counts too: F00 before F01.
    EXPECT_EQ(PathLines(tracks), (std::vector<std::string>{player.Path("F00/ABCD.mp3"), player.Path("F01/WXYZ.m4a")}));
    EXPECT_NE(tracks.find("#title: Night Drive\n#artist: The Examples\n#album: Samples\n"), std::string::npos)
        << tracks;
    // The master playlist is named after the mount point.
    EXPECT_EQ(PathLines(ReadFile(player.out + "/player.m3u")), PathLines(tracks));
}

TEST(CliFileTracks, FromFilesCopiesUnderNamesFromTheTags) {
    const Player player;
    const std::string copies = player.tmp.File("copies");
    const ProgramResult r = RunCli({"-q", "--from-files", "--copy-to", copies, player.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name is artist/album/track and title: track 1 of "Samples" becomes "The
    // Examples/Samples/01 Night Drive.mp3", with the extension of the player's file. Comparing the
    // contents shows that the copy changes no byte.
    EXPECT_EQ(ReadFile(copies + "/The Examples/Samples/01 Night Drive.mp3"), ReadFile(player.Path("F00/ABCD.mp3")));
    EXPECT_EQ(ReadFile(copies + "/Other Band/Morning/01 Dawn.m4a"), ReadFile(player.Path("F01/WXYZ.m4a")));
}

// Gone, empty or damaged: the line says that --from-files rescues the
// music, and --from-files does.
TEST(CliFileTracks, AMissingOrUnusableDatabaseSuggestsFromFiles) {
    // One player goes through three states in turn: no iTunesDB, an empty one, a damaged one. The
    // steps depend on that order, since each write replaces the file before it.
    const Player player;
    ProgramResult r = RunCli({player.mount.string(), player.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no database under '" + player.mount.string() + "'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("; --from-files copies the music off by its tags\n")) << r.err;

    // The unnamed stream is closed at the end of this statement, so the file is on disk before the
    // CLI starts. Writing "" still creates it, with length zero.
    std::ofstream(player.itunes / "iTunesDB") << "";
    r = RunCli({player.mount.string(), player.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).back(), "itdb2m3u: cannot read database '" + (player.itunes / "iTunesDB").string() +
                                       "': empty file; --from-files copies the music off by its tags");

    // Opening the stream truncates the old file. This one has contents, so the run gets past the
    // empty-file case; the check below pins only the hint, not the reason given before it.
    std::ofstream(player.itunes / "iTunesDB") << "mhbd and nothing that fits";
    r = RunCli({player.mount.string(), player.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Lines(r.err).back().ends_with("; --from-files copies the music off by its tags")) << r.err;
    // The damaged iTunesDB is still there, so this also shows that --from-files does not fail
    // because of it.
    r = RunCli({"-q", "--from-files", player.mount.string(), player.out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PathLines(ReadFile(player.out + "/tracks.m3u")).size(), 2u);
}

TEST(CliFileTracks, OrphansAreInAPlaylistOfTheirOwn) {
    const Player player;
    // The database's one track, id 5, names F00/ABCD.mp3 in the player's own form, with colons for
    // slashes. F01/WXYZ.m4a is named by no track, which makes it the orphan.
    BuildDatabase({{5, {{1, "Night Drive"}, {2, ":iPod_Control:Music:F00:ABCD.mp3"}}}}, {{"Player", {5}, true}})
        .WriteTo((player.itunes / "iTunesDB").string());
    ProgramResult r = RunCli({"--orphans", player.mount.string(), player.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: read 1 track from the database and 1 from the music files it does not name\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(PathLines(ReadFile(player.out + "/Not_in_the_database.m3u")),
              std::vector<std::string>{player.Path("F01/WXYZ.m4a")});
    // The orphan joins the full list as well: one track from the database and one from the files
    // make two.
    EXPECT_EQ(PathLines(ReadFile(player.out + "/tracks.m3u")).size(), 2u);

    // Without --orphans, the database alone, and how many it gave.
    TempDir again;
    // Writes to a fresh folder, because player.out still holds Not_in_the_database.m3u from the
    // first run and would fail the check for its absence.
    r = RunCli({player.mount.string(), again.File("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: read 1 track from the database\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(again.File("out/Not_in_the_database.m3u")));
}

// A copy of a player onto a disk that keeps case, its names in capitals:
// each track's file is found as the database is, the playlists and the
// table name it, the copy reads it, and one that is nowhere stays "not on
// the player".
TEST(CliFileTracks, TrackFilesAreFoundInAnyCase) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "backup";
    const fs::path music = mount / "IPOD_CONTROL" / "MUSIC";
    fs::create_directories(mount / "IPOD_CONTROL" / "ITUNES");
    // The locations say iPod_Control and efgh.mp3 where the disk has IPOD_CONTROL and EFGH.MP3, so
    // an exact match finds none of them. Field 4 is the artist, which later names the copies'
    // folder "Band".
    BuildDatabase({{1, {{1, "One"}, {2, ":iPod_Control:Music:F00:ABCD.mp3"}, {4, "Band"}}},
                   {2, {{1, "Two"}, {2, ":iPod_Control:Music:F01:efgh.mp3"}, {4, "Band"}}},
                   {3, {{1, "Gone"}, {2, ":iPod_Control:Music:F02:GONE.mp3"}, {4, "Band"}}}},
                  {{"Player", {1, 2, 3}, true}})
        .WriteTo((mount / "IPOD_CONTROL" / "ITUNES" / "ITUNESDB").string());
    // Track 3's GONE.mp3 is left out on purpose.
    for (const char *file : {"F00/ABCD.MP3", "F01/EFGH.MP3"}) {
        fs::create_directories((music / file).parent_path());
        WriteSilentMedia((music / file).string(), MediaFormat::kMp3);
    }
    const std::string one = (music / "F00/ABCD.MP3").string(), two = (music / "F01/EFGH.MP3").string();
    // With no file to take the spelling from, the expected path keeps the database's own case, its
    // colons turned into slashes below the mount point.
    const std::string gone = mount.string() + "/iPod_Control/Music/F02/GONE.mp3";

    ProgramResult r = RunCli({"-q", "--tracks", tmp.File("tracks.csv"), mount.string(), tmp.File("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PathLines(ReadFile(tmp.File("out/tracks.m3u"))), (std::vector<std::string>{one, two, gone}));
    const std::string table = ReadFile(tmp.File("tracks.csv"));
    // The commas on both sides make this match a whole field of the table, not part of a longer
    // path.
    EXPECT_NE(table.find("," + one + ","), std::string::npos) << table;

    const std::string copies = tmp.File("copies");
    r = RunCli({"--copy-to", copies, mount.string(), tmp.File("out2")});
    // One track without a file is enough for status 1, yet the other two are still copied and the
    // playlists still written.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: not on the player: " + gone), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err).back(), "itdb2m3u: copied 2 files (0.0 MB), 0 already there, 1 not on the player") << r.err;
    // The track has neither album nor number, so the folder is "Unknown Album" and the name has no
    // number in front. The copy ends in .mp3 although the file on the player ends in .MP3.
    EXPECT_EQ(ReadFile(copies + "/Band/Unknown Album/One.mp3"), ReadFile(one));
    // After a copy the playlists name the copies; the missing track, which has none, keeps its
    // path on the player.
    EXPECT_EQ(PathLines(ReadFile(tmp.File("out2/tracks.m3u"))),
              (std::vector<std::string>{copies + "/Band/Unknown Album/One.mp3", copies + "/Band/Unknown Album/Two.mp3",
                                        gone}));
}

// Every file leaves the player: music as the layout says, the rest under
// a folder of its kind, TV shows by show and season, and the summary counts
// each kind; --music-only takes the music files alone, as before.
TEST(CliFileTracks, TheCopyTakesEveryKindOfFile) {
    const Player player;
    // Unlike Player::Add it takes a full set of tags and makes no folders: F00 and F01 exist
    // already from the constructor.
    const auto add = [&player](const std::string &below, MediaFormat format, MediaTags tags) {
        WriteSilentMedia(player.Path(below), format);
        ASSERT_TRUE(TagMedia(player.Path(below), tags));
    };
    // Show and season become folders and the episode number leads the name: "Videos/The
    // Show/Season 2/01 Pilot.m4v".
    MediaTags episode;
    episode.title = "Pilot";
    episode.mediaKind = 10;
    episode.show = "The Show";
    episode.season = 2;
    episode.episode = 1;
    add("F01/TVSH.m4v", MediaFormat::kVideo, episode);
    MediaTags podcast;
    podcast.title = "Episode 12";
    podcast.album = "Weekly Talk";
    podcast.podcast = true;
    add("F01/PODC.m4a", MediaFormat::kAac, podcast);
    // No tag set here says audiobook. It is written in the same format as the podcast, and its
    // .m4b name is what sets it apart.
    MediaTags book;
    book.title = "Chapter One";
    book.artist = "An Author";
    book.album = "A Book";
    add("F00/BOOK.m4b", MediaFormat::kAac, book);

    const std::string copies = player.tmp.File("copies");
    ProgramResult r = RunCli({"--from-files", "--copy-to", copies, player.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // All five files are accounted for: the two of Player, and one of each kind added above.
    EXPECT_EQ(Lines(r.err).back(),
              "itdb2m3u: copied 2 music files, 1 podcast, 1 audiobook and 1 video (0.0 MB), 0 already there, 0 not "
              "on the player")
        << r.err;
    EXPECT_EQ(ReadFile(copies + "/The Examples/Samples/01 Night Drive.mp3"), ReadFile(player.Path("F00/ABCD.mp3")));
    EXPECT_EQ(ReadFile(copies + "/Videos/The Show/Season 2/01 Pilot.m4v"), ReadFile(player.Path("F01/TVSH.m4v")));
    EXPECT_EQ(ReadFile(copies + "/Podcasts/Weekly Talk/Episode 12.m4a"), ReadFile(player.Path("F01/PODC.m4a")));
    EXPECT_EQ(ReadFile(copies + "/Audiobooks/An Author/A Book/Chapter One.m4b"), ReadFile(player.Path("F00/BOOK.m4b")));

    const std::string music = player.tmp.File("music");
    r = RunCli({"--from-files", "--music-only", "--copy-to", music, player.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four of the five: the podcast and the audiobook count as music files here, and only the
    // video is left behind. The target folder is new, so none can be "already there".
    EXPECT_EQ(Lines(r.err).back(), "itdb2m3u: copied 4 files (0.0 MB), 0 already there, 0 not on the player") << r.err;
    EXPECT_FALSE(fs::exists(music + "/Videos"));
    // Under --music-only the podcast follows the music layout, with no Podcasts folder, and its
    // missing artist becomes "Unknown Artist".
    EXPECT_TRUE(fs::exists(music + "/Unknown Artist/Weekly Talk/Episode 12.m4a"));
}

// The art of an album's copies beside them, once: a second run, or a
// cover there already, leaves it alone; an album without art gets none.
TEST(CliFileTracks, CoversBesideTheCopiesOnce) {
    const Player player;
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'a', 'r', 't', 0xFF, 0xD9};
    // Shares artist and album with Night Drive, which has no art, so one album folder gets two
    // copies and only one of them can supply the cover.
    MediaTags tags;
    tags.title = "Second Drive";
    tags.artist = "The Examples";
    tags.album = "Samples";
    tags.track = 2;
    tags.cover = jpeg;
    WriteSilentMedia(player.Path("F01/SECO.mp3"), MediaFormat::kMp3);
    ASSERT_TRUE(TagMedia(player.Path("F01/SECO.mp3"), tags));

    const std::string copies = player.tmp.File("copies");
    ProgramResult r = RunCli({"--from-files", "--covers", "--copy-to", copies, player.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: wrote 1 cover\n"), std::string::npos) << r.err;
    const std::string cover = copies + "/The Examples/Samples/cover.jpg";
    EXPECT_EQ(ReadFile(cover), std::string(jpeg.begin(), jpeg.end()));
    // Dawn carries no art, so its folder may have a cover under neither name.
    EXPECT_FALSE(fs::exists(copies + "/Other Band/Morning/cover.jpg"));
    EXPECT_FALSE(fs::exists(copies + "/Other Band/Morning/cover.png"));

    // Left alone: what the user put there stays.
    std::ofstream(cover, std::ios::trunc) << "mine";
    r = RunCli({"--from-files", "--covers", "--copy-to", copies, player.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: wrote 0 covers\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(cover), "mine");

    // --covers without --copy-to has no copies to put a cover beside, and is a usage error: status
    // 2, where a run that fails gives 1.
    EXPECT_EQ(RunCli({"--covers", player.mount.string()}).status, 2);
}

TEST(CliFileTracks, OrphansAndFromFilesTogetherAreAUsageError) {
    const Player player;
    const ProgramResult r = RunCli({"--orphans", "--from-files", player.mount.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--orphans and --from-files cannot be used together"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace itdb::test

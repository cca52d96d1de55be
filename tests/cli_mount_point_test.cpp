// itdb2m3u given a player's mount point: which database file it reads, the
// prefix the exported paths get, and the message when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/shuffle_builder.h"
#include "support/swapped_database.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// A one-track database whose title tells which file was read.
void WriteDatabase(const fs::path &file, const std::string &title) {
    fs::create_directories(file.parent_path());
    // The title goes into both the track's title string and its file name, so a playlist shows
    // twice which database it came from. Track 7 sits in both playlists, and the flag marks
    // Library as the master one.
    BuildDatabase({{7, {{1, title}, {2, ":iPod_Control:Music:F00:" + title + ".mp3"}}, 60000, 128, 44100}},
                  {{"Library", {7}, true}, {"Mix", {7}}})
        .WriteTo(file.string());
}

// Opening the stream creates the file or cuts it to zero length. The tests use this both for a
// database with nothing in it and for a song file that only has to exist.
void WriteEmpty(const fs::path &file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file.string()).close();
}

struct LayoutCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char *name;
    // Database files below the mount point: relative path, title ("" for an empty file).
    std::vector<std::pair<std::string, std::string>> files;
    // Spelled as on disk, not in the usual case, because it is compared with the path in the
    // "reading" line.
    const char *chosen;  // relative path of the file that must be read
    const char *title;   // its track's title
};

class CliMountPoint : public testing::TestWithParam<LayoutCase> {};

TEST_P(CliMountPoint, ReadsTheChosenFileWithTheMountPointAsPrefix) {
    const LayoutCase &c = GetParam();
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    fs::create_directories(mount);
    // Files are written in the order listed, which in several cases puts the losing file first.
    // Being written first or last must not decide the choice.
    for (const auto &[relative, title] : c.files) {
        if (title.empty())
            WriteEmpty(mount / relative);
        else
            WriteDatabase(mount / relative, title);
    }
    const std::string outdir = tmp.File("out");
    const ProgramResult r = RunCli({mount.string(), outdir});
    // Stops here on failure, since the playlists read below would not exist.
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole error output is compared, so an extra warning about a file passed over would fail
    // the test too. A count of one takes the singular "track".
    EXPECT_EQ(r.err,
              "itdb2m3u: reading " + (mount / c.chosen).string() + "\nitdb2m3u: read 1 track from the database\n");
    // The full track list, the master playlist and Mix all hold the same single track, so one set
    // of checks fits the three.
    for (const char *file : {"tracks.m3u", "Library.m3u", "Mix.m3u"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(outdir + "/" + file);
        EXPECT_NE(text.find("#title: " + std::string(c.title) + "\n"), std::string::npos) << text;
        // Only the prefix comes from the mount point; the rest is the path stored in the database.
        // The folder on disk may be IPOD_CONTROL or a phone's iTunes_Control, yet the line still
        // says iPod_Control/Music/F00.
        EXPECT_EQ(PathLines(text),
                  std::vector<std::string>{mount.string() + "/iPod_Control/Music/F00/" + c.title + ".mp3"});
    }
}

// Together the cases fix the order: iTunesCDB, then iTunesDB, then the phone's iTunesDB, with
// empty files passed over. For example, an empty iTunesCDB in iPod_Control beside a filled phone
// database yields "Phone". ExactCaseWinsOverAnotherCase needs a filesystem that tells upper from
// lower case; elsewhere its two entries are one file.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CliMountPoint,
    testing::Values(
        LayoutCase{"PlainOnly", {{"iPod_Control/iTunes/iTunesDB", "Plain"}}, "iPod_Control/iTunes/iTunesDB", "Plain"},
        LayoutCase{"CompressedBesideAnEmptyPlain",
                   {{"iPod_Control/iTunes/iTunesDB", ""}, {"iPod_Control/iTunes/iTunesCDB", "Compressed"}},
                   "iPod_Control/iTunes/iTunesCDB",
                   "Compressed"},
        LayoutCase{"CompressedPreferredOverAPlainOne",
                   {{"iPod_Control/iTunes/iTunesDB", "Plain"}, {"iPod_Control/iTunes/iTunesCDB", "Compressed"}},
                   "iPod_Control/iTunes/iTunesCDB",
                   "Compressed"},
        LayoutCase{"EmptyCompressedFallsBackToPlain",
                   {{"iPod_Control/iTunes/iTunesDB", "Plain"}, {"iPod_Control/iTunes/iTunesCDB", ""}},
                   "iPod_Control/iTunes/iTunesDB",
                   "Plain"},
        LayoutCase{"EveryComponentInAnotherCase",
                   {{"IPOD_CONTROL/ITUNES/ITUNESDB", "Upper"}},
                   "IPOD_CONTROL/ITUNES/ITUNESDB",
                   "Upper"},
        LayoutCase{"CompressedInAnotherCase",
                   {{"ipod_control/itunes/iTunesDB", ""}, {"ipod_control/itunes/itunescdb", "Lower"}},
                   "ipod_control/itunes/itunescdb",
                   "Lower"},
        LayoutCase{"APhonesDatabase",
                   {{"iTunes/iTunes_Control/iTunes/iTunesDB", "Phone"}},
                   "iTunes/iTunes_Control/iTunes/iTunesDB",
                   "Phone"},
        LayoutCase{"APhonesDatabaseInAnotherCase",
                   {{"itunes/ITUNES_CONTROL/itunes/itunesdb", "Phone"}},
                   "itunes/ITUNES_CONTROL/itunes/itunesdb",
                   "Phone"},
        LayoutCase{"ThePlayersDatabaseBeforeAPhones",
                   {{"iTunes/iTunes_Control/iTunes/iTunesDB", "Phone"}, {"iPod_Control/iTunes/iTunesDB", "Player"}},
                   "iPod_Control/iTunes/iTunesDB",
                   "Player"},
        LayoutCase{"AnEmptyCompressedOneBeforeAPhones",
                   {{"iTunes/iTunes_Control/iTunes/iTunesDB", "Phone"}, {"iPod_Control/iTunes/iTunesCDB", ""}},
                   "iTunes/iTunes_Control/iTunes/iTunesDB",
                   "Phone"},
        LayoutCase{"ExactCaseWinsOverAnotherCase",
                   {{"IPOD_CONTROL/iTunes/iTunesDB", "Upper"}, {"iPod_Control/iTunes/iTunesDB", "Exact"}},
                   "iPod_Control/iTunes/iTunesDB",
                   "Exact"}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(CliMountPointPrefix, TrailingSlashesDropAndPrefixOptionWins) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    WriteDatabase(mount / "iPod_Control/iTunes/iTunesDB", "Song");
    // Holds the rest of the "reading" line and the line after it, without the last newline, which
    // each case adds. The mount point stands here without trailing slashes, so the argument ending
    // in "///" must be reported in its trimmed form.
    const std::string chosen =
        mount.string() + "/iPod_Control/iTunes/iTunesDB\nitdb2m3u: read 1 track from the database";
    const struct {
        std::vector<std::string> options;
        std::string mountArgument;
        std::string err;
        // With "--prefix=" the prefix is empty rather than unset: the mount point is not used in
        // its place, and the path starts at "/iPod_Control".
        std::string pathLine;
    } cases[] = {
        {{},
         mount.string() + "///",
         "itdb2m3u: reading " + chosen + "\n",
         mount.string() + "/iPod_Control/Music/F00/Song.mp3"},
        {{"-p", "/media/elsewhere"},
         mount.string(),
         "itdb2m3u: reading " + chosen + "\n",
         "/media/elsewhere/iPod_Control/Music/F00/Song.mp3"},
        {{"--prefix="}, mount.string() + "/", "itdb2m3u: reading " + chosen + "\n", "/iPod_Control/Music/F00/Song.mp3"},
        // Quiet: no line about the file chosen.
        {{"-v", "0"}, mount.string(), "", mount.string() + "/iPod_Control/Music/F00/Song.mp3"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mountArgument + " " + testing::PrintToString(c.options));
        // A new folder for each case, out0 to out3, so that a playlist left by an earlier case
        // cannot pass for this one's.
        const std::string outdir = tmp.File("out" + std::to_string(n++));
        std::vector<std::string> args = c.options;
        args.push_back(c.mountArgument);
        args.push_back(outdir);
        const ProgramResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(PathLines(ReadFile(outdir + "/tracks.m3u")), std::vector<std::string>{c.pathLine});
    }
}

// Run from another folder, a relative mount point or prefix is made
// absolute, so that the playlists name the player's files from wherever
// they are opened; no path gets a doubled '/'.
TEST(CliMountPointPrefix, RelativeOnesAreMadeAbsolute) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    WriteDatabase(mount / "iPod_Control/iTunes/iTunesDB", "Song");
    // The exported path is tested for existence below, so the song must be on disk; its contents
    // do not matter.
    WriteEmpty(mount / "iPod_Control/Music/F00/Song.mp3");
    const std::string song = mount.string() + "/iPod_Control/Music/F00/Song.mp3";
    const struct {
        std::vector<std::string> args;  // before OUTDIR, run in tmp
        std::string pathLine;
    } cases[] = {
        {{"player"}, song},
        {{"./player/"}, song},
        {{"-p", "player", "player/iPod_Control/iTunes/iTunesDB"}, song},
        {{"-p", "elsewhere/../player/", "player/iPod_Control/iTunes/iTunesDB"}, song},
        {{"-p", "/media/x/", "player"}, "/media/x/iPod_Control/Music/F00/Song.mp3"},
        {{"-r", "player"}, "../player/iPod_Control/Music/F00/Song.mp3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Clears the previous case's playlists, as every case writes to the same folder. On the
        // first pass there is nothing to remove, which is not an error.
        fs::remove_all(tmp.Path() / "lists");
        // The shell takes "sh" as $0 and the folder as $1. After the cd, shift drops the folder,
        // leaving the program and its arguments in "$@". A failed cd ends the chain with a nonzero
        // status, and exec makes the program's own status the one returned.
        std::vector<std::string> args = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", tmp.Path().string(),
                                         ITDB_CLI_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("lists/");
        const ProgramResult r = RunProgram("/bin/sh", args);
        ASSERT_EQ(r.status, 0) << r.err;
        // OUTDIR was given as "lists/", so this also checks that joining the file name adds no
        // second slash.
        EXPECT_NE(r.out.find("creating lists/tracks.m3u ...\n"), std::string::npos) << r.out;
        const std::vector<std::string> paths = PathLines(ReadFile(tmp.File("lists/tracks.m3u")));
        EXPECT_EQ(paths, std::vector<std::string>{c.pathLine});
        // Each path opens from the playlists' folder, not the shell's.
        if (c.pathLine == song || c.pathLine.rfind("../", 0) == 0) {
            // Joining an absolute path discards the left side, so the song's full path is tested
            // as it is, while "../player/..." is resolved from the lists folder. The /media/x case
            // is left out because nothing exists there.
            EXPECT_TRUE(fs::exists(tmp.Path() / "lists" / c.pathLine)) << c.pathLine;
        }
    }
}

TEST(CliMountPointMissing, SaysWhereItLookedAndWritesNothing) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    const struct {
        const char *name;
        std::vector<std::string> emptyFiles;
        std::vector<std::string> directories;
        // Text added to the end of the message; it is empty as soon as the mount point holds
        // anything, even bare folders.
        const char *hint;
    } cases[] = {
        // An empty mount point is a player that is not mounted.
        {"NothingThere", {}, {}, "; is the player mounted there?"},
        {"OnlyTheFolders", {}, {"iPod_Control/iTunes", "iTunes/iTunes_Control/iTunes"}, ""},
        {"OnlyAnEmptyCompressedOne", {"iPod_Control/iTunes/iTunesCDB"}, {}, ""},
        {"NamesThatOnlyLookAlike", {"iPod_Control/iTunes/iTunesDB.bak", "iPod_Control/iTunes/iTunes"}, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the mount point from nothing, so that files of one case do not count in the
        // next. NothingThere depends on the folder being present but empty.
        fs::remove_all(mount);
        fs::create_directories(mount);
        for (const auto &d : c.directories) fs::create_directories(mount / d);
        for (const auto &f : c.emptyFiles) WriteEmpty(mount / f);
        const std::string outdir = tmp.File("out");
        // Both spellings must give the same message, with the mount point named without its slash.
        for (const std::string &argument : {mount.string(), mount.string() + "/"}) {
            const ProgramResult r = RunCli({"-L", argument, outdir});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // The places are listed in the order in which they are preferred, whichever of them
            // exist.
            EXPECT_EQ(r.err, "itdb2m3u: no database under '" + mount.string() +
                                 "' (looked for iPod_Control/iTunes/iTunesCDB, iPod_Control/iTunes/iTunesDB and "
                                 "iTunes/iTunes_Control/iTunes/iTunesDB)" +
                                 c.hint + "\n");
            // No case may create this folder, which is why it can be shared by all of them without
            // being cleared.
            EXPECT_FALSE(fs::exists(outdir));
        }
    }
}

// A DATABASE that is missing where disks are mounted is most likely a
// player unmounted since: the line asks; elsewhere it is a name mistyped.
TEST(CliMountPointMissing, AMountPointGoneGetsTheHint) {
    TempDir tmp;
    const struct {
        // Repeated in the message exactly as given, trailing slash included. The last case begins
        // with the letters "/media" but is not below that folder, so it gets no hint.
        std::string database;
        const char *hint;
    } cases[] = {
        {"/media/itdb2m3u-no-such-player", "; is the player mounted there?"},
        {"/mnt/itdb2m3u-no-such-player/iPod_Control/iTunes/iTunesDB", "; is the player mounted there?"},
        {"/run/media/someone/itdb2m3u-no-such-player/", "; is the player mounted there?"},
        {tmp.File("no-such-player"), ""},
        {"/mediatheque-itdb2m3u-no-such-file", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.database);
        // These are real system paths outside the temporary folder, so the test first makes sure
        // that this machine has nothing there.
        ASSERT_FALSE(fs::exists(c.database));
        const ProgramResult r = RunCli({c.database, tmp.File("out")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "itdb2m3u: cannot read database '" + c.database + "': No such file or directory" + c.hint + "\n");
    }
}

}  // namespace
}  // namespace itdb::test

namespace itdb::test {
namespace {

// A phone's byte-swapped database under its own folder exports what the
// same database little-endian exports from a player's.
TEST(CliMountPointPhone, ASwappedDatabaseExportsAsItsTwin) {
    TempDir tmp;
    // The second track has no string of type 4 and Mix reverses the track order, so a missing
    // field or a changed order would show in the comparison.
    const ChunkBuilder twin =
        BuildDatabase({{7, {{1, "Song"}, {4, "Band"}, {2, ":iPod_Control:Music:F00:Song.mp3"}}, 60000, 128, 44100},
                       {8, {{1, "Zweites Lied"}, {2, ":iPod_Control:Music:F01:Lied.m4a"}}, 1000, 256, 48000}},
                      {{"Library", {7, 8}, true}, {"Mix", {8, 7}}});
    const fs::path player = tmp.Path() / "player";
    const fs::path phone = tmp.Path() / "phone";
    fs::create_directories(player / "iPod_Control/iTunes");
    fs::create_directories(phone / "iTunes/iTunes_Control/iTunes");
    twin.WriteTo((player / "iPod_Control/iTunes/iTunesDB").string());
    // Made from the very bytes written for the player, so the two files differ only by the swap.
    WriteBytes((phone / "iTunes/iTunes_Control/iTunes/iTunesDB").string(), SwappedDatabase(twin.Bytes()));
    // Both runs need the same prefix; otherwise each path would carry its own mount point and the
    // exports could never be equal.
    const ProgramResult fromPlayer = RunCli({"-p", "/mnt", player.string(), tmp.File("player-out")});
    const ProgramResult fromPhone = RunCli({"-p", "/mnt", phone.string(), tmp.File("phone-out")});
    ASSERT_EQ(fromPlayer.status, 0) << fromPlayer.err;
    ASSERT_EQ(fromPhone.status, 0) << fromPhone.err;
    EXPECT_EQ(fromPhone.err, "itdb2m3u: reading " + (phone / "iTunes/iTunes_Control/iTunes/iTunesDB").string() +
                                 "\nitdb2m3u: read 2 tracks from the database\n");
    const Tree exported = TreeUnder(tmp.File("phone-out"));
    // tracks.m3u, Library.m3u and Mix.m3u. Without this count, two empty exports would also
    // compare equal.
    EXPECT_EQ(exported.size(), 3u);
    EXPECT_EQ(exported, TreeUnder(tmp.File("player-out")));
}

}  // namespace
}  // namespace itdb::test

// itdb2m3u's -f, -r and --no-master on the sample database put on a
// player's tree: the files they write, paths that lead from the output
// directory to the player's files, and the failure without a prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/sample_player.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

const std::string kSample = ITDB_SAMPLE_DATABASE;

// "MOUNT" in a case's texts stands for the mount point.
std::string Filled(std::string text, const std::string &mount) {
    for (std::size_t at = text.find("MOUNT"); at != std::string::npos; at = text.find("MOUNT", at + mount.size()))
        text.replace(at, 5, mount);
    return text;
}

TEST(CliExportOptions, EachOptionOnAPlayer) {
    const struct {
        std::vector<std::string> options;
        std::set<std::string> files;
        const char *roadTripFile;
        const char *roadTrip;  // its whole text
    } cases[] = {
        {{},
         {"tracks.m3u", "Sample_Library.m3u", "Road_Trip.m3u", "Quiet_Late.m3u"},
         "Road_Trip.m3u",
         "#[Playlists]\n#<Road Trip>\n"
         "#title: Night Drive\n#artist: The Examples\n#album: Samples\n#genre: Jazz\n#duration: 215\n#bitrate: 192\n"
         "#frequency: 44100\nMOUNT/iPod_Control/Music/F01/ABCD.mp3\n\n"
         "#title: Café Olé\n#artist: Zoë\n#album: Voyages\n#genre: Chanson\n#duration: 243\n#bitrate: 160\n"
         "#frequency: 48000\nMOUNT/iPod_Control/Music/F03/IJKL.mp3\n\n"},
        {{"-f", "m3u8"},
         {"tracks.m3u8", "Sample_Library.m3u8", "Road_Trip.m3u8", "Quiet_Late.m3u8"},
         "Road_Trip.m3u8",
         "#EXTM3U\n#PLAYLIST:Road Trip\n"
         "#EXTINF:215,The Examples - Night Drive\nMOUNT/iPod_Control/Music/F01/ABCD.mp3\n"
         "#EXTINF:243,Zoë - Café Olé\nMOUNT/iPod_Control/Music/F03/IJKL.mp3\n"},
        {{"-r"},
         {"tracks.m3u", "Sample_Library.m3u", "Road_Trip.m3u", "Quiet_Late.m3u"},
         "Road_Trip.m3u",
         "#[Playlists]\n#<Road Trip>\n"
         "#title: Night Drive\n#artist: The Examples\n#album: Samples\n#genre: Jazz\n#duration: 215\n#bitrate: 192\n"
         "#frequency: 44100\n../iPod_Control/Music/F01/ABCD.mp3\n\n"
         "#title: Café Olé\n#artist: Zoë\n#album: Voyages\n#genre: Chanson\n#duration: 243\n#bitrate: 160\n"
         "#frequency: 48000\n../iPod_Control/Music/F03/IJKL.mp3\n\n"},
        {{"--no-master"}, {"tracks.m3u", "Road_Trip.m3u", "Quiet_Late.m3u"}, nullptr, nullptr},
        {{"-f", "m3u"}, {"tracks.m3u", "Sample_Library.m3u", "Road_Trip.m3u", "Quiet_Late.m3u"}, nullptr, nullptr},
        {{"--format=m3u8", "--relative", "--no-master"},
         {"tracks.m3u8", "Road_Trip.m3u8", "Quiet_Late.m3u8"},
         "Road_Trip.m3u8",
         "#EXTM3U\n#PLAYLIST:Road Trip\n"
         "#EXTINF:215,The Examples - Night Drive\n../iPod_Control/Music/F01/ABCD.mp3\n"
         "#EXTINF:243,Zoë - Café Olé\n../iPod_Control/Music/F03/IJKL.mp3\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        TempDir tmp;
        const std::string mount = MakePlayer((tmp.Path() / "my player").string());
        const std::string outdir = mount + "/Playlists";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-v", "0", mount, outdir});
        const ProgramResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(FileNames(outdir), c.files);
        if (c.roadTripFile) {
            EXPECT_EQ(ReadFile(outdir + "/" + c.roadTripFile), Filled(c.roadTrip, mount));
        }
    }
}

// With -r the mount point may be given relative to the working directory,
// and the output directory anywhere: every path line, followed from the
// output directory, reaches the player's file.
TEST(CliExportOptions, RelativePathsReachThePlayersFiles) {
    TempDir tmp;
    const fs::path mount = MakePlayer(tmp.Path() / "player");
    const std::string fromHere = fs::relative(mount, fs::current_path()).string();
    ASSERT_NE(fromHere.front(), '/');
    for (const fs::path &outdir : {mount / "Playlists", tmp.Path() / "beside", tmp.Path() / "a b/Ünï"}) {
        SCOPED_TRACE(outdir.string());
        const ProgramResult r = RunCli({"-v", "0", "-f", "m3u8", "-r", fromHere, outdir.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t lines = 0;
        for (const std::string &name : FileNames(outdir)) {
            for (const std::string &line : PathLines(ReadFile((outdir / name).string()))) {
                EXPECT_NE(line.front(), '/') << line;
                EXPECT_TRUE(fs::is_regular_file(outdir / line)) << name << ": " << line;
                ++lines;
            }
        }
        EXPECT_EQ(lines, 4u + 4u + 2u + 2u);  // tracks, the master, the two playlists
    }
}

// Without a prefix there is nothing to be relative to: a usage error,
// found before the database is read (a missing one is not even looked at).
TEST(CliExportOptions, RelativeWithoutAPrefixIsAUsageError) {
    TempDir tmp;
    for (const std::string &database : {kSample, tmp.File("missing")}) {
        SCOPED_TRACE(database);
        const ProgramResult r = RunCli({"-r", database, tmp.File("out")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "itdb2m3u: -r needs to know where the player's files are: give -p /ABSOLUTE/PATH or a mount "
                  "point\nTry 'itdb2m3u --help' for more information.\n");
        EXPECT_FALSE(fs::exists(tmp.File("out")));
    }
}

}  // namespace
}  // namespace itdb::test

// itdb2m3u on a player's tree that holds its own files beside the database:
// the On-The-Go playlists exported as files of their own, the lines that
// say what was read, and --database-only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

struct Tree {
    TempDir tmp;
    fs::path mount = tmp.Path() / "player";
    fs::path itunes = mount / "iPod_Control" / "iTunes";
    std::string out = tmp.File("out");

    // Names of the side files as the player wrote them.
    Tree(const std::string &playCounts, const std::string &firstOnTheGo, const std::string &secondOnTheGo) {
        fs::create_directories(itunes);
        std::vector<TrackDef> tracks;
        for (const char *id : {"11", "12", "13"}) {
            const std::string number = id;
            tracks.push_back({static_cast<std::uint32_t>(std::stoul(number)),
                              {{1, std::string("T").append(number)},
                               {2, std::string(":iPod_Control:Music:F00:").append(number).append(".mp3")}}});
        }
        BuildDatabase(tracks, {{"Library", {11, 12, 13}, true}}).WriteTo((itunes / "iTunesDB").string());
        PlayCountsFile({{1}, {0}, {4}}).WriteTo((itunes / playCounts).string());
        OnTheGoFile({2, 0}).WriteTo((itunes / firstOnTheGo).string());
        OnTheGoFile({1}).WriteTo((itunes / secondOnTheGo).string());
    }
    std::string Track(std::uint32_t id) const {
        return mount.string() + "/iPod_Control/Music/F00/" + std::to_string(id) + ".mp3";
    }
};

TEST(CliPlayerFiles, ExportsEachOnTheGoPlaylistAndSaysWhatWasRead) {
    for (const char *playCounts : {"Play Counts", "PLAY COUNTS"}) {
        SCOPED_TRACE(playCounts);
        const Tree tree(playCounts, "OTGPlaylistInfo", "otgplaylistinfo_1");
        const ProgramResult r = RunCli({tree.mount.string(), tree.out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "itdb2m3u: reading " + (tree.itunes / "iTunesDB").string() +
                             "\n"
                             "itdb2m3u: read 3 tracks from the database\n"
                             "itdb2m3u: merged 3 play counts from " +
                             (tree.itunes / playCounts).string() +
                             "\n"
                             "itdb2m3u: read On-The-Go playlist On-The-Go 1 (2 tracks)\n"
                             "itdb2m3u: read On-The-Go playlist On-The-Go 2 (1 tracks)\n");
        EXPECT_EQ(PathLines(ReadFile(tree.out + "/On-The-Go_1.m3u")),
                  (std::vector<std::string>{tree.Track(13), tree.Track(11)}));
        EXPECT_EQ(PathLines(ReadFile(tree.out + "/On-The-Go_2.m3u")), std::vector<std::string>{tree.Track(12)});
        EXPECT_EQ(PathLines(ReadFile(tree.out + "/Library.m3u")),
                  (std::vector<std::string>{tree.Track(11), tree.Track(12), tree.Track(13)}));
    }
}

// A database as the desktop software writes it: every playlist in two
// lists, one of them an On-The-Go playlist an earlier sync took in. The
// player's playlists follow the later list and are numbered after it, so
// that each lands in a file of its own beside the twins' shared ones.
TEST(CliPlayerFiles, OnTheGoPlaylistsAfterTwinListsGetFilesOfTheirOwn) {
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    const fs::path itunes = mount / "iPod_Control" / "iTunes";
    fs::create_directories(itunes);
    std::vector<TrackDef> tracks;
    for (std::uint32_t id : {21u, 22u, 23u})
        tracks.push_back({id,
                          {{1, std::string("T").append(std::to_string(id))},
                           {2, std::string(":M:").append(std::to_string(id)).append(".mp3")}}});
    const std::vector<PlaylistDef> list = {{"Library", {21, 22, 23}, true}, {"On-The-Go 1", {22}}};
    BuildDatabaseOfLists(tracks, {list, list}).WriteTo((itunes / "iTunesDB").string());
    OnTheGoFile({0}).WriteTo((itunes / "OTGPlaylistInfo").string());
    OnTheGoFile({2, 1}).WriteTo((itunes / "OTGPlaylistInfo_1").string());
    const std::string out = tmp.File("out");

    const ProgramResult r = RunCli({"-v", "0", mount.string(), out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto files = TreeUnder(out);
    std::vector<std::string> names;
    for (const auto &[name, contents] : files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Library.m3u", "On-The-Go_1.m3u", "On-The-Go_2.m3u", "On-The-Go_3.m3u",
                                               "tracks.m3u"}));
    const std::string track = mount.string() + "/M/";
    EXPECT_EQ(PathLines(files.at("On-The-Go_1.m3u")), std::vector<std::string>{track + "22.mp3"});
    EXPECT_EQ(PathLines(files.at("On-The-Go_2.m3u")), std::vector<std::string>{track + "21.mp3"});
    EXPECT_EQ(PathLines(files.at("On-The-Go_3.m3u")), (std::vector<std::string>{track + "23.mp3", track + "22.mp3"}));
}

// The listing shows the On-The-Go playlists like the database's own; at
// verbosity 0 nothing is said about what was read.
TEST(CliPlayerFiles, TheListingShowsThemAndVerbosityZeroSaysNothing) {
    const Tree tree("Play Counts", "OTGPlaylistInfo", "OTGPlaylistInfo_1");
    const ProgramResult quiet = RunCli({"-v", "0", tree.mount.string()});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const ProgramResult listed = RunCli({"-L", tree.mount.string()});
    EXPECT_NE(listed.out.find("On-The-Go 2"), std::string::npos) << listed.out;
    const ProgramResult alone = RunCli({"-L", "--database-only", tree.mount.string()});
    EXPECT_EQ(alone.out.find("On-The-Go"), std::string::npos) << alone.out;
    EXPECT_NE(alone.out.find("Library"), std::string::npos) << alone.out;
}

// --database-only gives what the database alone gives: the same files as
// a tree without the player's files, and no line about them.
TEST(CliPlayerFiles, DatabaseOnlyReadsTheDatabaseAlone) {
    const Tree tree("Play Counts", "OTGPlaylistInfo", "OTGPlaylistInfo_1");
    const ProgramResult r = RunCli({"--database-only", tree.mount.string(), tree.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "itdb2m3u: reading " + (tree.itunes / "iTunesDB").string() +
                         "\nitdb2m3u: read 3 tracks from the database\n");

    TempDir bare;
    fs::create_directories(bare.Path() / "iPod_Control" / "iTunes");
    fs::copy_file(tree.itunes / "iTunesDB", bare.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    const std::string bareOut = bare.File("out");
    // The same prefix, so that the files can be compared.
    const ProgramResult plain = RunCli({"-p", tree.mount.string(), bare.Path().string(), bareOut});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(TreeUnder(tree.out), TreeUnder(bareOut));
}

}  // namespace
}  // namespace itdb::test

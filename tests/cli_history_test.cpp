// itdb2m3u --scrobbler-log and --tracks on a player's tree with a Play
// Counts file: to files and to standard output, with and without OUTDIR,
// what -v says, and the uses of standard output it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/player_files.h"
#include "support/plist_reader.h"
#include "support/strict_readers.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLastPlayed = 2'082'844'800u + 1'700'000'000u;

// Three tracks: played twice, played once without an artist, played twice
// on a clock set before 1970.
struct PlayerTree {
    TempDir tmp;
    fs::path mount = tmp.Path() / "player";
    std::string out = tmp.File("out");

    PlayerTree() {
        const fs::path itunes = mount / "iPod_Control" / "iTunes";
        fs::create_directories(itunes);
        BuildDatabase({{1, {{1, "One"}, {4, "Band"}, {2, ":iPod_Control:Music:F00:1.mp3"}}, 100'000},
                       {2, {{1, "Two"}, {2, ":iPod_Control:Music:F00:2.mp3"}}, 100'000},
                       {3, {{1, "Three"}, {4, "Band"}, {2, ":iPod_Control:Music:F00:3.mp3"}}, 100'000}},
                      {{"Library", {1, 2, 3}, true}})
            .WriteTo((itunes / "iTunesDB").string());
        PlayCountsFile({{2, kLastPlayed}, {1, kLastPlayed}, {2, 2'082'844'800u - 1}})
            .WriteTo((itunes / "Play Counts").string());
    }
};

const std::vector<std::vector<std::string>> kPlays = {{"Band", "", "One", "", "100", "L", "1699999900", ""},
                                                      {"Band", "", "One", "", "100", "L", "1700000000", ""}};

TEST(CliHistory, BothFilesWithAndWithoutOutdir) {
    for (bool outdir : {false, true}) {
        SCOPED_TRACE(outdir ? "with OUTDIR" : "without OUTDIR");
        const PlayerTree tree;
        const std::string log = tree.tmp.File("plays/.scrobbler.log");
        const std::string csv = tree.tmp.File("tracks.csv");
        std::vector<std::string> args = {"--scrobbler-log", log, "--tracks", csv, tree.mount.string()};
        if (outdir) args.push_back(tree.out);
        const ProgramResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("itdb2m3u: wrote 2 plays of 1 track to " + log +
                             "\n"
                             "itdb2m3u: left out 3 plays: 1 of tracks without an artist, 2 implausible (before the "
                             "track was added, or before 1970)\n"
                             "itdb2m3u: wrote 3 tracks to " +
                             csv + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(fs::exists(tree.out + "/tracks.m3u"), outdir);
        const ScrobblerLogResult plays = ReadScrobblerLog(ReadFile(log));
        ASSERT_EQ(plays.error, "");
        EXPECT_EQ(plays.plays, kPlays);
        const CsvResult table = ReadCsv(ReadFile(csv));
        ASSERT_EQ(table.error, "");
        ASSERT_EQ(table.records.size(), 4u);
        // The mount point is the prefix; the merged counts and those since
        // the sync.
        EXPECT_EQ(table.records[1][1], tree.mount.string() + "/iPod_Control/Music/F00/1.mp3");
        EXPECT_EQ(table.records[1][18], "2");
        EXPECT_EQ(table.records[2][19], "1");
    }
}

// "-" is standard output, which then carries that output alone: no
// progress lines, even with OUTDIR at -v 1. A name ending in .jsonl is
// JSON Lines, any other CSV.
TEST(CliHistory, StandardOutputAndJsonLines) {
    const PlayerTree tree;
    ProgramResult r = RunCli({"--scrobbler-log", "-", tree.mount.string(), tree.out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ScrobblerLogResult plays = ReadScrobblerLog(r.out);
    ASSERT_EQ(plays.error, "") << r.out;
    EXPECT_EQ(plays.plays, kPlays);
    EXPECT_NE(r.err.find("wrote 2 plays of 1 track to standard output\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(tree.out + "/Library.m3u"));

    const std::string jsonl = tree.tmp.File("t.jsonl");
    r = RunCli({"-v", "0", "-r", "--tracks", "-", "--scrobbler-log", jsonl, tree.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const CsvResult csv = ReadCsv(r.out);
    ASSERT_EQ(csv.error, "") << r.out;
    ASSERT_EQ(csv.records.size(), 4u);
    // Relative to the working directory, which is the test's.
    EXPECT_EQ(csv.records[3][1],
              fs::path(tree.mount / "iPod_Control/Music/F00/3.mp3").lexically_relative(fs::current_path()).string());
    EXPECT_EQ(ReadScrobblerLog(ReadFile(jsonl)).error, "");  // the log wherever it is named

    r = RunCli({"-v", "0", "--tracks", jsonl, tree.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonLinesResult lines = ReadJsonLines(ReadFile(jsonl));
    ASSERT_EQ(lines.error, "");
    ASSERT_EQ(lines.values.size(), 3u);
    EXPECT_EQ(lines.values[0].Object()[18].second.Number(), "2");
}

TEST(CliHistory, StandardOutputCarriesOneThing) {
    const PlayerTree tree;
    const std::string db = tree.mount.string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--scrobbler-log", "-", "--tracks", "-", db},
         "--scrobbler-log and --tracks cannot both write to standard output"},
        {{"--itunes-xml", "-", "--tracks", "-", db}, "--itunes-xml and --tracks cannot both write to standard output"},
        {{"--scrobbler-log", "-", "--itunes-xml", "-", db},
         "--itunes-xml and --scrobbler-log cannot both write to standard output"},
        {{"-L", "--tracks", "-", db}, "-L cannot list on standard output while it carries a FILE -"},
        {{"-L", "--itunes-xml", "-", db}, "-L cannot list on standard output while it carries a FILE -"},
        {{"-t", "--scrobbler-log", "-", db}, "-t cannot trace on standard output while it carries a FILE -"},
        {{db, "--tracks"}, "option '--tracks' requires an argument"},
        // Two outputs of one file: the later would replace the earlier.
        {{"--scrobbler-log", db + "/x.txt", "--tracks", db + "/./x.txt", db},
         "--tracks and --scrobbler-log name one file, '" + db + "/./x.txt': one would replace the other"},
        {{"--tracks", db + "/out/tracks.m3u", db, db + "/out"},
         "--tracks and OUTDIR's tracks.m3u name one file, '" + db + "/out/tracks.m3u': one would replace the other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("itdb2m3u: ") + c.message + "\n", 0), 0u) << r.err;
    }
}

// The library XML on standard output, alone there; with -r its locations
// stay absolute URLs, since a URL cannot be relative to a file.
TEST(CliHistory, TheLibraryXmlOnStandardOutput) {
    const PlayerTree tree;
    const ProgramResult r = RunCli({"-r", "--itunes-xml", "-", tree.mount.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: wrote 3 tracks to standard output\n"), std::string::npos) << r.err;
    const PlistResult read = ReadPlist(r.out);
    ASSERT_EQ(read.error, "") << r.out;
    const PlistDict &tracks = read.value.Find("Tracks")->Dict();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].second.Find("Location")->String(),
              "file://" + tree.mount.string() + "/iPod_Control/Music/F00/1.mp3");
    // The merged play count.
    EXPECT_EQ(tracks[0].second.Find("Play Count")->Integer(), 2);
}

// A failed write says which file and why, in one line of the program's
// own, and is exit status 1; a relative prefix is made absolute first.
TEST(CliHistory, AFailedWriteIsStatusOne) {
    const PlayerTree tree;
    ProgramResult r = RunCliInto("/dev/full", {"--tracks", "-", tree.mount.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("itdb2m3u["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("itdb2m3u: cannot write the tracks table to standard output: No space left on device\n"),
              std::string::npos)
        << r.err;
    const std::string directory = tree.tmp.File("a-directory");
    fs::create_directory(directory);
    r = RunCli({"--scrobbler-log", directory, tree.mount.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("itdb2m3u: cannot write the scrobbler log to " + directory + ": is a directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_directory(directory));
    r = RunCli({"-r", "--tracks", tree.tmp.File("t.csv"), "-p", "relative/prefix", tree.mount.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(tree.tmp.File("t.csv")));
}

// The tree scripts/make-player-tree makes for trying the CLI by hand has
// plays to log: the first track's three, spaced by its 215 s.
TEST(CliHistory, TheScriptsPlayerTreeHasPlaysToLog) {
    if (!HaveSox()) GTEST_SKIP() << "sox is missing: no player tree made";
    TempDir tmp;
    const std::string player = tmp.File("player");
    const ProgramResult made = MakePlayerTree(player);
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult r = RunCli({"-q", "--scrobbler-log", "-", player});
    ASSERT_EQ(r.status, 0) << r.err;
    const ScrobblerLogResult log = ReadScrobblerLog(r.out);
    ASSERT_EQ(log.error, "") << r.out;
    std::vector<std::string> times;
    for (const std::vector<std::string> &play : log.plays) times.push_back(play[2] + " " + play[6]);
    EXPECT_EQ(times,
              (std::vector<std::string>{"Night Drive 1699999570", "Night Drive 1699999785", "Night Drive 1700000000"}));
}

}  // namespace
}  // namespace itdb::test

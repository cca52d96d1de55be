// itdb2m3u when something fails: the one line it gives with the cause the
// library returned, and what -k rescues from a damaged database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/another_user.h"
#include "support/cli_runner.h"
#include "support/sample_player.h"
#include "support/test_support.h"
#include "support/workload.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Offset of the nth (from 0) occurrence of a chunk code.
std::size_t NthChunk(const std::vector<std::uint8_t> &bytes, const std::string &code, int n) {
    auto at = bytes.begin();
    for (;; ++at) {
        at = std::search(at, bytes.end(), code.begin(), code.end());
        if (at == bytes.end() || n-- == 0) break;
    }
    return static_cast<std::size_t>(at - bytes.begin());
}

TrackDef Song(std::uint32_t id, const std::string &title) {
    return {id, {{1, title}, {2, ":iPod_Control:Music:F00:" + title + ".mp3"}, {4, "Artist"}}, 61000, 128, 44100};
}

ChunkBuilder ThreePlaylists() {
    return BuildDatabase({Song(1, "One"), Song(2, "Two"), Song(3, "Three")},
                         {{"Library", {1, 2, 3}, true}, {"Mix", {3, 1}}, {"Last", {2}}});
}

// Each failure a person can cause is one line on standard error at the
// default verbosity, with its true cause and a hint only where one helps;
// no line of the library's comes with it.
TEST(CliFailure, EachFailureIsOneLineWithItsCause) {
    const ReachableTempDir tmp;
    fs::permissions(tmp.Path(), fs::perms::all);  // another user may look inside
    const std::string missing = tmp.File("missing");
    const std::string empty = tmp.File("empty");
    std::ofstream(empty).close();
    const std::string text = tmp.File("text");
    std::ofstream(text) << "#EXTM3U\nnot a database\n";
    const std::string shortFile = tmp.File("short");
    std::ofstream(shortFile) << "mhb";
    const std::string database = tmp.File("db");
    ThreePlaylists().WriteTo(database);
    // What every run that read it says first.
    const std::string kThreeTracks = "itdb2m3u: read 3 tracks from the database";
    const std::string locked = tmp.File("locked");
    ThreePlaylists().WriteTo(locked);
    fs::permissions(locked, fs::perms::none);
    // The super-user reads and writes anything: those cases run as another user.
    const std::optional<uid_t> other = AnotherUser();
    const std::string mount = tmp.File("player");
    fs::create_directories(mount + "/iPod_Control/iTunes/iTunesDB");
    const std::string cut = tmp.File("cut");
    const std::vector<std::uint8_t> whole = ThreePlaylists().Bytes();
    const std::size_t cutChunk = NthChunk(whole, "mhyp", 1);
    WriteBytes(cut, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cutChunk + 20)});
    std::ofstream(tmp.File("file")).close();
    const std::string readOnly = tmp.File("read-only");
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                  fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    const std::string planted = tmp.File("planted");
    fs::create_directory(planted);
    fs::create_symlink("../file", fs::path(planted) / "Mix.m3u");
    fs::create_directory(fs::path(planted) / "Last.m3u");
    const std::string out = tmp.File("out");
    const std::string cannotRead = "itdb2m3u: cannot read database '";

    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::optional<uid_t> user;
        std::vector<std::string> tried = {};  // the files a progress line announces
    } cases[] = {
        {"Missing", {missing, out}, {cannotRead + missing + "': No such file or directory"}, {}},
        {"Unreadable", {locked, out}, {cannotRead + locked + "': Permission denied"}, other},
        {"Empty", {empty, out}, {cannotRead + empty + "': empty file"}, {}},
        {"NoDatabase", {text, out}, {cannotRead + text + "': not a database"}, {}},
        {"ShorterThanACode", {shortFile, out}, {cannotRead + shortFile + "': not a database"}, {}},
        {"DirectoryWhereTheDatabaseBelongs",
         {mount, out},
         {"itdb2m3u: reading " + mount + "/iPod_Control/iTunes/iTunesDB",
          cannotRead + mount + "/iPod_Control/iTunes/iTunesDB': is a directory"},
         {}},
        {"Damaged",
         {cut, out},
         {cannotRead + cut + "': damaged at " + Hex6(cutChunk) + "; -k keeps what was read before it"},
         {}},
        // -k was given: no advice to give it, and nothing that is no
        // database is written.
        {"NoDatabaseWithKeepGoing", {"-k", text, out}, {cannotRead + text + "': not a database"}, {}},
        {"OutdirUnderAFile",
         {database, tmp.File("file") + "/out/sub"},
         {kThreeTracks, "itdb2m3u: cannot make directory '" + tmp.File("file") + "/out': Not a directory"},
         {}},
        {"OutdirIsAFile",
         {database, tmp.File("file")},
         {kThreeTracks, "itdb2m3u: cannot make directory '" + tmp.File("file") +
                            "': a file is there, not a folder (OUTDIR is the folder the playlists go into)"},
         {}},
        // mkdir's own cause, not what a look at the path finds afterwards.
        {"OutdirUnderAReadOnlyDirectory",
         {database, readOnly + "/sub"},
         {kThreeTracks, "itdb2m3u: cannot make directory '" + readOnly + "/sub': Permission denied"},
         other},
        {"WhatStandsWhereFilesGo",
         {database, planted},
         {kThreeTracks, "itdb2m3u: cannot write '" + planted +
                            "/Mix.m3u': is a symbolic link (and 1 other file not written; each is as it was)"},
         {},
         {"tracks.m3u", "Library.m3u", "Mix.m3u", "Last.m3u"}},
    };
    // Another user must reach the cases' files, and be able to run the
    // program at all where it is built.
    const bool canSwitchUser = tmp.Unreachable().empty() && (!other || RunCli({"--version"}, other).status == 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user && !canSwitchUser) continue;
        fs::remove_all(out);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-v1");
        const ProgramResult r = RunCli(args, c.user);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), c.lines);
        // Standard output has the progress lines of the files tried, and
        // nothing else.
        std::string progress;
        for (const std::string &file : c.tried) progress += "creating " + args.back() + "/" + file + " ...\n";
        EXPECT_EQ(r.out, progress);
        EXPECT_FALSE(fs::exists(out));
    }
    // From -v 2 on the library's own line comes first.
    const ProgramResult r = RunCli({"-v", "2", cut});
    ASSERT_EQ(Lines(r.err).size(), 2u) << r.err;
    EXPECT_EQ(Lines(r.err)[0].find("itdb2m3u["), 0u) << r.err;
    EXPECT_NE(Lines(r.err)[0].find("malformed chunk at " + Hex6(cutChunk)), std::string::npos) << r.err;
    if (!tmp.Unreachable().empty()) GTEST_SKIP() << tmp.Unreachable();
    if (!canSwitchUser)
        GTEST_SKIP() << "the cases of another user not checked: user " << kNobody << " cannot run " << ITDB_CLI_PATH;
}

// What stands where a file goes has one wording, the library's, whichever
// of the CLI's writers meets it: a copy, the playlists, the tracks table.
TEST(CliFailure, EachRefusalHasOneWording) {
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        int code;
    } cases[] = {
        {"Link", [](const std::string &at) { fs::create_symlink("/dev/null", at); }, ITDB_E_SYMBOLIC_LINK},
        {"Directory", [](const std::string &at) { fs::create_directories(at + "/inside"); }, ITDB_E_IS_DIRECTORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string player = MakePlayer(tmp.File("player"), {10, 10, 10, 10});
        const std::string copy = tmp.File("music/The Examples/Samples/Night Drive.mp3");
        const std::string playlist = tmp.File("out/tracks.m3u");
        const std::string table = tmp.File("tracks.csv");
        for (const std::string &at : {copy, playlist, table}) {
            fs::create_directories(fs::path(at).parent_path());
            c.make(at);
        }
        const ProgramResult r =
            RunCli({"-q", "--music-only", "--copy-to", tmp.File("music"), "--tracks", table, player, tmp.File("out")});
        EXPECT_EQ(r.status, 1);
        const std::string words = ItdbErrorString(c.code);
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                                    "itdb2m3u: cannot copy " + player + kSampleMusic[0] + " to " + copy + ": " + words,
                                    "itdb2m3u: cannot write '" + playlist + "': " + words,
                                    "itdb2m3u: cannot write the tracks table to " + table + ": " + words,
                                }));
    }
}

// A title and a path that hold control characters reach standard error
// escaped, their other UTF-8 as it is: none can drive the terminal.
TEST(CliFailure, ControlCharactersInTextsAreShownEscaped) {
    TempDir tmp;
    const struct {
        const char *name;
        std::string raw;
        std::string shown;
    } texts[] = {
        {"Title",
         "Red\x1b[31m\a\rLine\xc2\x9b"
         "Caf\xc3\xa9",
         "Red\\x1b[31m\\x07\\x0dLine\\u009bCaf\xc3\xa9"},
        {"Path", "player\x1b]0;x\x07\xc2\x85\xc3\xa9", "player\\x1b]0;x\\x07\\u0085\xc3\xa9"},
    };
    const std::string &title = texts[0].raw;
    const std::string mount = tmp.File(texts[1].raw);
    const std::string shownMount = tmp.File(texts[1].shown);
    fs::create_directories(mount + "/iPod_Control/iTunes");
    BuildDatabase({Song(1, title)}, {{"Library", {1}, true}}).WriteTo(mount + "/iPod_Control/iTunes/iTunesDB");
    const ProgramResult r = RunCli({"-v1", "--copy-to", tmp.File("music"), mount});
    EXPECT_EQ(r.status, 1);
    const std::string source = shownMount + "/iPod_Control/Music/F00/" + texts[0].shown + ".mp3";
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                                "itdb2m3u: reading " + shownMount + "/iPod_Control/iTunes/iTunesDB",
                                "itdb2m3u: read 1 track from the database",
                                "itdb2m3u: not on the player: " + source + " (No such file or directory)",
                                "itdb2m3u: copied 0 files (0.0 MB), 0 already there, 1 not on the player",
                            }));
    // Nothing but the line's own line feeds.
    for (const char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.err;
}

TEST(CliFailure, KeepGoingWritesWhatWasReadBeforeTheDamage) {
    TempDir tmp;
    const std::vector<std::uint8_t> whole = ThreePlaylists().Bytes();
    const std::string intact = tmp.File("intact");
    WriteBytes(intact, whole);
    const std::string reference = tmp.File("reference");
    ASSERT_EQ(RunCli({"-v", "0", intact, reference}).status, 0);

    const struct {
        const char *name;
        std::size_t cut;
        std::vector<std::string> complete;  // files written as from the intact database
        // A file that holds the entries read before the cut: its name, how
        // many of the intact file's entries.
        std::optional<std::pair<std::string, std::size_t>> truncated;
    } cases[] = {
        {"InsideTheLastPlaylistsHeader", NthChunk(whole, "mhyp", 2) + 20, {"tracks.m3u", "Library.m3u", "Mix.m3u"}, {}},
        {"InsideAPlaylistsItems", NthChunk(whole, "mhip", 4) + 8, {"tracks.m3u", "Library.m3u"}, {{"Mix.m3u", 1}}},
        {"InsideALaterPlaylistsName", NthChunk(whole, "mhod", 11) + 30, {"tracks.m3u", "Library.m3u", "Mix.m3u"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.cut, whole.size());
        const std::string damaged = tmp.File(std::string(c.name) + ".itdb");
        WriteBytes(damaged, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.cut)});

        const std::string without = tmp.File(std::string(c.name) + "-without");
        const ProgramResult plain = RunCli({"-L", damaged, without});
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(plain.out, "");
        EXPECT_FALSE(fs::exists(without));

        const std::string outdir = tmp.File(std::string(c.name) + "-kept");
        const ProgramResult r = RunCli({"-k", "-v", "0", damaged, outdir});
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> expectedFiles = c.complete;
        if (c.truncated) expectedFiles.push_back(c.truncated->first);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("itdb2m3u: cannot read database '" + damaged + "': damaged at 0x", 0), 0u) << lines[0];
        // No advice to give -k (the temporary folder's name may hold "-k").
        EXPECT_EQ(lines[0].find("; -k keeps"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "itdb2m3u: the " + std::to_string(expectedFiles.size()) +
                                " files written hold only what was read before the failure");

        std::vector<std::string> files;
        for (const auto &entry : fs::directory_iterator(outdir)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(files, expectedFiles);
        for (const std::string &file : c.complete)
            EXPECT_EQ(ReadFile(outdir + "/" + file), ReadFile(reference + "/" + file)) << file;
        if (c.truncated) {
            // The intact file's first entries, each ending in an empty line.
            const std::string full = ReadFile(reference + "/" + c.truncated->first);
            std::size_t end = full.find("#title: ");
            for (std::size_t i = 0; i < c.truncated->second; ++i) end = full.find("\n\n", end) + 2;
            EXPECT_EQ(ReadFile(outdir + "/" + c.truncated->first), full.substr(0, end));
        }

        // The listing, too, holds what was read, and the note comes after it.
        const ProgramResult listed = RunCli({"-k", "-L", damaged});
        EXPECT_EQ(listed.status, 1);
        EXPECT_NE(listed.out.find("[Items]\n\tOne\n\tTwo\n\tThree\n[Playlists]\n\tLibrary\n"), std::string::npos)
            << listed.out;
        EXPECT_EQ(Lines(listed.err).back(), "itdb2m3u: the listing holds only what was read before the failure");
        // With nothing to list or write, nothing is said to be written:
        // the failure, what was read, and that no OUTDIR was given.
        const std::vector<std::string> read = Lines(RunCli({"-k", damaged}).err);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[2], "itdb2m3u: no playlists written: no OUTDIR was given to write them into");
    }
}

// Under a file-size limit (512 bytes: one block of the shell's ulimit -f)
// the write that passes it fails as any other write error: that file is
// said and left out, the others are written, and the program exits 1
// rather than dying of SIGXFSZ with a file cut short.
TEST(CliFailure, AFileSizeLimitFailsTheWriteNotTheProgram) {
    TempDir tmp;
    const std::string out = tmp.File("out");
    const ProgramResult r = RunProgram(
        "/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", ITDB_CLI_PATH, "-v", "0", ITDB_SAMPLE_DATABASE, out});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{"itdb2m3u: cannot write '" + out +
                                                     "/tracks.m3u': File too large (and 1 other file not written; "
                                                     "each is as it was)"});
    const Tree written = TreeUnder(out);
    EXPECT_EQ(written.count("tracks.m3u"), 0u);
    // The sample's shorter playlists fit.
    EXPECT_EQ(written.count("Road_Trip.m3u"), 1u);
}

// A full disk: a small file system of its own, mounted in a mount
// namespace of the program's own where that is allowed. One line, the
// export stopped at the first file, and the files that were there before
// are as they were.
TEST(CliFailure, AFullDiskStopsTheExportWithOneLine) {
    TempDir tmp;
    const std::string database = tmp.File("db.itdb");
    BuildWorkload(ShapeForTracks(3000)).WriteTo(database);
    const std::string mount = tmp.File("small");
    fs::create_directory(mount);
    const std::string out = mount + "/out";
    const ProgramResult r = RunProgram(
        "/usr/bin/unshare",
        {"--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs \"$1\" 2>/dev/null || exit 77; mkdir \"$2\" && echo old > \"$2/tracks.m3u\" "
         "&& \"$3\" -q \"$4\" \"$2\"; status=$?; cat \"$2/tracks.m3u\"; ls -A \"$2\"; exit $status",
         "sh", mount, out, ITDB_CLI_PATH, database});
    if (r.status == 77 || r.status == -1 || (r.status == 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no file system of its own can be mounted here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("itdb2m3u: cannot write '" + out +
                                                   "/tracks.m3u': No space left on device; the export stopped: 0 "
                                                   "of [0-9]+ files written, the others are as they were\n")))
        << r.err;
    // The old file is whole, and it is all there is.
    EXPECT_EQ(r.out, "old\ntracks.m3u\n");
}

// Every output the program writes on standard output is checked: a failed
// write gives the cause and status 1.
TEST(CliFailure, AFullStandardOutput) {
    const std::string sample = ITDB_SAMPLE_DATABASE;
    const std::vector<std::vector<std::string>> cases = {
        {"-L", sample}, {"-t", "-v", "0", sample}, {"--help"}, {"--version"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProgramResult r = RunCliInto("/dev/full", args);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> expected;
        // At -v 1 the tracks read are told first.
        if (args[0] == "-L") expected.push_back("itdb2m3u: read 5 tracks from the database");
        expected.push_back("itdb2m3u: write error: No space left on device");
        EXPECT_EQ(Lines(r.err), expected);
    }
}

// Standard output closed before the program ran: its writes fail with
// EBADF, said as such rather than as an I/O error.
TEST(CliFailure, AClosedStandardOutput) {
    const ProgramResult r = RunProgramSetUp(
        ITDB_CLI_PATH, {"-L", "-v", "0", ITDB_SAMPLE_DATABASE}, [](const void *) { return close(STDOUT_FILENO) == 0; },
        nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{"itdb2m3u: write error: standard output is closed"}) << r.err;
}

}  // namespace
}  // namespace itdb::test

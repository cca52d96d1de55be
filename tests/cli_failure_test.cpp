// itdb2m3u when a database cannot be read: the reason it gives, and what
// -k rescues from a damaged one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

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

TEST(CliFailure, EachReasonTheProgramCanFindItself) {
    TempDir tmp;
    fs::permissions(tmp.Path(), fs::perms::all);  // another user may look inside
    const std::string missing = tmp.File("missing");
    const std::string empty = tmp.File("empty");
    std::ofstream(empty).close();
    const std::string text = tmp.File("text");
    std::ofstream(text) << "#EXTM3U\nnot a database\n";
    const std::string shortFile = tmp.File("short");
    std::ofstream(shortFile) << "mhb";
    const std::string locked = tmp.File("locked");
    ThreePlaylists().WriteTo(locked);
    fs::permissions(locked, fs::perms::none);
    // The super-user reads a file of any mode: it is read as another user.
    const std::optional<uid_t> lockedOut = geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt;
    const std::string mount = tmp.File("player");
    fs::create_directories(mount + "/iPod_Control/iTunes/iTunesDB");
    const std::string cut = tmp.File("cut");
    const std::vector<std::uint8_t> whole = ThreePlaylists().Bytes();
    WriteBytes(cut, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(NthChunk(whole, "mhyp", 1) + 20)});

    const struct {
        const char *name;
        std::string argument;
        std::string file;    // as the line names it
        std::string reason;  // what follows "cannot read database 'FILE': "
        std::optional<uid_t> user;
    } cases[] = {
        {"Missing", missing, missing, "No such file or directory", std::nullopt},
        {"Unreadable", locked, locked, "Permission denied", lockedOut},
        {"Empty", empty, empty, "empty file", std::nullopt},
        {"NoDatabase", text, text, "not a database", std::nullopt},
        {"ShorterThanACode", shortFile, shortFile, "not a database", std::nullopt},
        {"DirectoryWhereTheDatabaseBelongs", mount, mount + "/iPod_Control/iTunes/iTunesDB", "Is a directory",
         std::nullopt},
        {"Damaged", cut, cut, "damaged (see the line above); -k keeps what the file still holds", std::nullopt},
    };
    // Another user must be able to run the program at all, where it is built.
    const bool canSwitchUser = !lockedOut || RunCli({"--version"}, lockedOut).status == 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user && !canSwitchUser) continue;
        for (const bool keepGoing : {false, true}) {
            SCOPED_TRACE(keepGoing ? "-k" : "without -k");
            std::vector<std::string> args = {"-v", "0"};
            if (keepGoing) args.push_back("-k");
            const std::string outdir = tmp.File(std::string(c.name) + (keepGoing ? "-k" : ""));
            args.push_back(c.argument);
            args.push_back(outdir);
            const ProgramResult r = RunCli(args, c.user);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // Only a damaged database has records to rescue.
            const bool rescued = keepGoing && c.name == std::string("Damaged");
            EXPECT_EQ(fs::exists(outdir), rescued);
            const std::vector<std::string> lines = Lines(r.err);
            // The library's own line, then ours.
            ASSERT_EQ(lines.size(), rescued ? 3u : 2u) << r.err;
            EXPECT_EQ(lines[0].find("itdb2m3u["), 0u) << lines[0];
            EXPECT_EQ(lines[1], "itdb2m3u: cannot read database '" + c.file + "': " + c.reason);
        }
    }
    // The damage is the library's to tell.
    const ProgramResult r = RunCli({cut});
    EXPECT_NE(Lines(r.err).at(0).find("malformed chunk at 0x"), std::string::npos) << r.err;
    if (!canSwitchUser)
        GTEST_SKIP() << "Permission denied not checked: user " << kNobody << " cannot run " << ITDB_CLI_PATH;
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
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 3u) << r.err;
        EXPECT_NE(lines[0].find("malformed chunk at 0x"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "itdb2m3u: cannot read database '" + damaged +
                                "': damaged (see the line above); -k keeps what the file still holds");
        EXPECT_EQ(lines[2], "itdb2m3u: the database was not read in full; wrote what was read");

        std::vector<std::string> expectedFiles = c.complete;
        if (c.truncated) expectedFiles.push_back(c.truncated->first);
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
        EXPECT_EQ(Lines(listed.err).back(), "itdb2m3u: the database was not read in full; wrote what was read");
    }
}

// The export's line gives the reason the program finds in the directory
// itself, else points to the library's line for each file; standard output
// has the progress lines of the files tried, and nothing else.
TEST(CliFailure, ExportFailuresSayWhy) {
    TempDir tmp;
    const std::string database = tmp.File("db.itdb");
    ThreePlaylists().WriteTo(database);
    std::ofstream(tmp.File("file")).close();
    fs::create_directories(tmp.Path() / "planted");
    fs::create_symlink("../file", tmp.Path() / "planted" / "Mix.m3u");
    const struct {
        const char *name;
        std::string outdir;
        std::vector<std::string> lines;  // the library's lines without their "itdb2m3u[PID]: " start, then ours
        std::vector<std::string> tried;  // the files a progress line announces
    } cases[] = {
        {"UnderAFile",
         tmp.File("file") + "/out",
         {"cannot make directory " + tmp.File("file") + "/out: Not a directory",
          "itdb2m3u: export to '" + tmp.File("file") + "/out' failed: Not a directory"},
         {}},
        {"LinkWhereAFileGoes",
         tmp.File("planted"),
         {"cannot write " + tmp.File("planted") + "/Mix.m3u: Too many levels of symbolic links",
          "itdb2m3u: export to '" + tmp.File("planted") + "' failed (see the lines above)"},
         {"tracks.m3u", "Library.m3u", "Mix.m3u", "Last.m3u"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunCli({database, c.outdir});
        EXPECT_EQ(r.status, 1);
        std::string progress;
        for (const std::string &file : c.tried) progress += "creating " + c.outdir + "/" + file + " ...\n";
        EXPECT_EQ(r.out, progress);
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), c.lines.size()) << r.err;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("itdb2m3u["), 0u) << lines[i];
            const std::size_t source = lines[i].find("itunesdb(");
            ASSERT_NE(source, std::string::npos) << lines[i];
            lines[i] = lines[i].substr(lines[i].find("): ", source) + 3);
        }
        EXPECT_EQ(lines, c.lines);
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
    EXPECT_NE(r.err.find("cannot write " + out + "/tracks.m3u: File too large"), std::string::npos) << r.err;
    const Tree written = TreeUnder(out);
    EXPECT_EQ(written.count("tracks.m3u"), 0u);
    // The sample's shorter playlists fit.
    EXPECT_EQ(written.count("Road_Trip.m3u"), 1u);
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
        EXPECT_EQ(Lines(r.err), std::vector<std::string>{"itdb2m3u: write error: No space left on device"});
    }
}

}  // namespace
}  // namespace itdb::test

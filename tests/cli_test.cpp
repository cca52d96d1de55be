// The command-line host end to end: options, exit codes, and the files it
// writes from the sample database and from the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "itunesdb_host.h"
#include "support/chunk_reader.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// Counts matches that do not overlap, since the search resumes behind the last one: "aa" is found
// once in "aaa". what must not be empty, or the search would stay at one place for ever.
std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

const std::string kSample = ITDB_SAMPLE_DATABASE;

TEST(Cli, HelpAndVersionGoToStandardOutput) {
    for (const char *option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ProgramResult r = RunCli({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // usage text comes first and anything may follow it.
        EXPECT_EQ(r.out.rfind("Usage: itdb2m3u [-p PREFIX] [-v LEVEL | -q] [-L] [-t] [-k] [-f m3u|m3u8]\n"
                              "                [-r] [--no-master] [--database-only] [--orphans | --from-files]\n"
                              "                [--syslog] [--copy-to DIR [--layout TEMPLATE] [--music-only]\n"
                              "                 [--covers] [--tag-copies]]\n"
                              "                [--scrobbler-log FILE] [--tracks FILE] [--itunes-xml FILE]\n"
                              "                DATABASE [OUTDIR]\n",
                              0),
                  0u);
        // It fits a terminal of 80 columns.
        for (const std::string &line : Lines(r.out)) EXPECT_LE(line.size(), 80u) << line;
        for (const char *documented :
             {"-p, --prefix",         "-v, --verbose",    "-q, --quiet",         "--syslog",       "-L, --list",
              "-t, --trace",          "-k, --keep-going", "-f, --format FORMAT", "-r, --relative", "--no-master",
              "--database-only",      "--orphans",        "--from-files",        "--copy-to DIR",  "--layout TEMPLATE",
              "--scrobbler-log FILE", "--tracks FILE",    "-h, --help",          "--version",      "Exit status"}) {
            EXPECT_NE(r.out.find(documented), std::string::npos) << documented;
        }
    }
    const ProgramResult r = RunCli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("itdb2m3u [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    // The version is the symbol map's newest node: a release that adds
    // symbols says so in its number.
    const std::string map = ReadFile(std::string(ITDB_SOURCE_DIR) + "/src/itunesdb.map");
    // Each match overwrites the one before, so the last node in the file wins and the map has to
    // list its nodes from old to new. A last node ITUNESDB_1.4 asks for "itdb2m3u 1.4.0". With no
    // match newest stays empty and the comparison fails, as the program's number has digits there.
    std::string newest;
    // The blank and brace limit the match to the line that opens a node; a name behind a closing
    // brace, as in "} ITUNESDB_1.3;", is passed over.
    const std::regex node("ITUNESDB_([0-9]+\\.[0-9]+) \\{");
    for (std::sregex_iterator it(map.begin(), map.end(), node), end; it != end; ++it) newest = (*it)[1].str();
    EXPECT_EQ(r.out, "itdb2m3u " + newest + ".0\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
    // message is a piece of the error output, not the whole of it. Where the case gives only
    // "--bogus" or "-- 'p'", the words around it are left open. The hint that an option took its
    // neighbour as FILE is expected when that neighbour is the source directory; with the sample
    // database in the same place the plain "missing DATABASE" is expected.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "itdb2m3u: missing DATABASE\n"},
        // A FILE forgotten: the option took the mount point after it.
        {{"--tracks", ITDB_SOURCE_DIR},
         "itdb2m3u: missing DATABASE (--tracks took '" ITDB_SOURCE_DIR "' as its FILE)\n"},
        {{"--scrobbler-log", ITDB_SOURCE_DIR "/"},
         "itdb2m3u: missing DATABASE (--scrobbler-log took '" ITDB_SOURCE_DIR "/' as its FILE)\n"},
        {{"--tracks", kSample}, "itdb2m3u: missing DATABASE\n"},
        {{kSample, "out", "extra"}, "itdb2m3u: too many operands\n"},
        {{"-v", "x", kSample}, "itdb2m3u: invalid verbosity level 'x'\n"},
        {{"-v", "", kSample}, "itdb2m3u: invalid verbosity level ''\n"},
        {{"-v", "99999999999", kSample}, "itdb2m3u: invalid verbosity level '99999999999'\n"},
        {{"--bogus", kSample}, "--bogus"},
        {{"-p"}, "-- 'p'"},
        {{"-f", "m3u9", kSample}, "itdb2m3u: invalid format 'm3u9' (m3u or m3u8)\n"},
        {{"--format=M3U9", kSample}, "itdb2m3u: invalid format 'M3U9' (m3u or m3u8)\n"},
        {{kSample, "-f"}, "-- 'f'"},
        // A long option is named whether or not it has a letter.
        {{"--no-master=1", kSample}, "itdb2m3u: option '--no-master' doesn't allow an argument\n"},
        {{"--database-only=yes", kSample}, "itdb2m3u: option '--database-only' doesn't allow an argument\n"},
        {{"--relative=1", kSample}, "itdb2m3u: option '--relative' doesn't allow an argument\n"},
        {{"--list=", kSample}, "itdb2m3u: option '--list' doesn't allow an argument\n"},
        {{kSample, "--prefix"}, "itdb2m3u: option '--prefix' requires an argument\n"},
        {{kSample, "--verb"}, "itdb2m3u: option '--verbose' requires an argument\n"},
        {{"-L", "-x", kSample}, "itdb2m3u: invalid option -- 'x'\n"},
        {{"--list", "-xL", kSample}, "itdb2m3u: invalid option -- 'x'\n"},
        // An empty name is refused before anything is read or written.
        {{""}, "itdb2m3u: DATABASE is an empty name\n"},
        {{kSample, ""}, "itdb2m3u: OUTDIR is an empty name\n"},
        {{"--tracks", "", kSample, "out"}, "itdb2m3u: --tracks is an empty name\n"},
        {{"--scrobbler-log=", kSample}, "itdb2m3u: --scrobbler-log is an empty name\n"},
        {{"--copy-to", "", kSample}, "itdb2m3u: --copy-to is an empty name\n"},
        {{"--itunes-xml", "", kSample}, "itdb2m3u: --itunes-xml is an empty name\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'itdb2m3u --help' for more information.\n"), std::string::npos);
    }
}

// -q is -v 0, and -f takes its values in any case.
TEST(Cli, QuietAndAFormatInAnyCase) {
    TempDir tmp;
    const ProgramResult r = RunCli({"-q", "-f", "M3U8", kSample, tmp.File("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The extension is written in lower case whatever the case of the option's value.
    EXPECT_TRUE(fs::exists(tmp.File("out/tracks.m3u8")));
    // This run shares the first one's folder. The check after it still proves something, because
    // the first run was asked for m3u8 and this one for m3u.
    EXPECT_EQ(RunCli({"--quiet", "--format=m3U", kSample, tmp.File("out")}).out, "");
    EXPECT_TRUE(fs::exists(tmp.File("out/tracks.m3u")));
}

TEST(Cli, ExportsTheSampleDatabase) {
    TempDir tmp;
    // Neither level of this path exists yet and one has a blank in it: the run has to create both.
    const std::string outdir = tmp.File("my playlists/new");
    const ProgramResult r = RunCli({"-p", "/mnt/player", kSample, outdir});
    ASSERT_EQ(r.status, 0) << r.err;
    // Five tracks are read although four are exported: the count includes the voice memo, which
    // the files leave out.
    EXPECT_EQ(r.err, "itdb2m3u: read 5 tracks from the database\n");
    // tracks.m3u comes first, then the playlists in database order. Blanks and the slash become
    // underscores in file names: "Quiet/Late" gives Quiet_Late.m3u, where a slash kept would name
    // a subfolder.
    EXPECT_EQ(r.out, "creating " + outdir + "/tracks.m3u ...\n" + "creating " + outdir + "/Sample_Library.m3u ...\n" +
                         "creating " + outdir + "/Road_Trip.m3u ...\n" + "creating " + outdir +
                         "/Quiet_Late.m3u ...\n");
    EXPECT_EQ(FileNames(outdir),
              (std::set<std::string>{"tracks.m3u", "Sample_Library.m3u", "Road_Trip.m3u", "Quiet_Late.m3u"}));
    EXPECT_EQ(ReadFile(outdir + "/Road_Trip.m3u"),
              "#[Playlists]\n"
              "#<Road Trip>\n"
              "#title: Night Drive\n"
              "#artist: The Examples\n"
              "#album: Samples\n"
              "#genre: Jazz\n"
              "#duration: 215\n"
              "#bitrate: 192\n"
              "#frequency: 44100\n"
              "/mnt/player/iPod_Control/Music/F01/ABCD.mp3\n"
              "\n"
              "#title: Café Olé\n"
              "#artist: Zoë\n"
              "#album: Voyages\n"
              "#genre: Chanson\n"
              "#duration: 243\n"
              "#bitrate: 160\n"
              "#frequency: 48000\n"
              "/mnt/player/iPod_Control/Music/F03/IJKL.mp3\n"
              "\n");
    // The voice memo is no music file: in neither tracks.m3u nor its playlist.
    const std::string tracks = ReadFile(outdir + "/tracks.m3u");
    EXPECT_EQ(tracks.rfind("#[Items]\n#title: Night Drive\n", 0), 0u);
    EXPECT_EQ(Count(tracks, "#title: "), 4u);
    EXPECT_EQ(Count(tracks, "\n/mnt/player/iPod_Control/Music/"), 4u);
    EXPECT_EQ(tracks.find("Voice Memo"), std::string::npos);
    // The listing in the next test shows five track ids in this playlist; the file has four,
    // without the memo.
    EXPECT_EQ(Count(ReadFile(outdir + "/Sample_Library.m3u"), "#title: "), 4u);
    // The heading keeps the slash that the file name lost. The first entry is the playlist's own
    // first, id 104, ahead of 102, so the order is not that of the track list.
    EXPECT_EQ(ReadFile(outdir + "/Quiet_Late.m3u").rfind("#[Playlists]\n#<Quiet/Late>\n#title: 夜の歌\n", 0), 0u);
}

TEST(Cli, ListingTraceAndVerbosity) {
    // The listing shows what the database holds, so the voice memo is here too, both as an item
    // and as id 105 of the library, unlike in the exported files.
    const std::string levelOne =
        "[Items]\n\tNight Drive\n\tMorning Light\n\tCafé Olé\n\t夜の歌\n\tVoice Memo\n"
        "[Playlists]\n\tSample Library\n"
        "\t\t[track_id=101]\n\t\t[track_id=102]\n\t\t[track_id=103]\n\t\t[track_id=104]\n\t\t[track_id=105]\n"
        "\tRoad Trip\n\t\t[track_id=101]\n\t\t[track_id=103]\n"
        "\tQuiet/Late\n\t\t[track_id=104]\n\t\t[track_id=102]\n";
    TempDir tmp;
    const struct {
        std::vector<std::string> args;
        // A case with whole set uses only the first element and must have one; otherwise each
        // element is searched for by itself, in no set order.
        std::vector<std::string> expected;  // the whole output, or pieces of it
        bool whole;
    } cases[] = {
        {{"-L", kSample}, {levelOne}, true},
        {{"--list", "--verbose=0", kSample}, {""}, true},
        {{"-v", "0", kSample, tmp.File("quiet")}, {""}, true},
        {{kSample}, {""}, true},
        {{"-L", "-v", "2", kSample},
         {"\tNight Drive\n\t\t[szPath=\"/iPod_Control/Music/F01/ABCD.mp3\"]\n\t\t[szAlbum=\"Samples\"]\n"
          "\t\t[szArtist=\"The Examples\"]\n\t\t[szGenre=\"Jazz\"]\n\t\t[szFiletype=\"MPEG audio file\"]\n"},
         false},
        {{"-L", "-v", "3", kSample}, {"\t\t[szComment=\"accented text\"]\n"}, false},
        {{"-t", "-v", "0", kSample}, {"[code:mhbd", "[code:mhit", "jump to 0x"}, false},
    };
    for (const auto &c : cases) {
        const ProgramResult r = RunCli(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.whole) {
            EXPECT_EQ(r.out, c.expected.front());
        } else {
            for (const auto &piece : c.expected) EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
        }
    }
    // At level 3 and without -t no trace line appears.
    EXPECT_EQ(RunCli({"-L", "-v", "3", kSample}).out.find("jump to"), std::string::npos);
    // Level 0 silences the run but not the export: the third case still wrote its four files. This
    // has to come after the loop that runs it.
    EXPECT_EQ(FileNames(tmp.File("quiet")).size(), 4u);
}

// The real databases: every file the export writes, whole, as worked out
// from the chunks by the test's own reader and the host's music-file test.
class CliRealDatabase : public testing::TestWithParam<const char *> {};

TEST_P(CliRealDatabase, WritesWhatItsChunksHold) {
    const std::string database = RealDatabase(GetParam());
    if (database.empty()) GTEST_SKIP() << GetParam() << " is not in ../shared/realdb/";
    const ChunkRecords records = ReadChunks(ReadBytes(database));
    // Maps a file's path under the output folder to its whole content. The chunks are decoded here
    // a second time, by the test's reader, but which tracks count as music is decided by the
    // host's function, so this compares the decoding and the writing, not that choice.
    const std::map<std::string, std::string> expected = ExpectedExport(records, BlMAVOIndexIsMusicFile);
    // The reader must have found something to compare: named playlists,
    // and listed tracks.
    ASSERT_GT(expected.size(), 1u);
    ASSERT_NE(expected.at("tracks.m3u"), "#[Items]\n");

    TempDir tmp;
    const std::string outdir = tmp.File("out");
    const ProgramResult r = RunCli({"-v", "0", database, outdir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Comparing the two maps catches a file that is missing, one too many and one that differs by
    // a byte.
    EXPECT_EQ(TreeUnder(outdir), expected);
}

INSTANTIATE_TEST_SUITE_P(Known, CliRealDatabase, testing::Values("small-2tracks.itdb", "desktop-1172tracks.itdb"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Turns "small-2tracks.itdb" into "small". GoogleTest takes only
                             // letters, digits and underscores here and wants the names distinct,
                             // so a new file needs a hyphen after a plain word no other file
                             // starts with.
                             return std::string(info.param).substr(0, std::string(info.param).find('-'));
                         });

}  // namespace
}  // namespace itdb::test

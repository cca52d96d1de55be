// SaveiTunesDBEx: the .m3u8 format, paths relative to the output directory
// and the master playlist left out, each alone and together, on a database
// built in memory and on the real ones; relative paths from every kind of
// place the output directory can be; the options it refuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "itunesdb_host.h"
#include "support/chunk_reader.h"
#include "support/m3u_entry.h"
#include "support/memory_database.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// No padding at the end: a member added later cannot fall into bytes this
// library never reads.
static_assert(sizeof(ItdbSaveOptions) == offsetof(ItdbSaveOptions, track_path_count) + sizeof(std::size_t));

ItdbSaveOptions Options(int format, int paths, int noMaster) {
    ItdbSaveOptions options{};
    options.size = sizeof options;
    options.format = format;
    options.paths = paths;
    options.no_master = noMaster;
    return options;
}

int SaveEx(ItdbDatabase *db, const std::string &outdir, const std::string &prefix, const ItdbSaveOptions *options,
           int level, std::string *printed) {
    Globals globals(0, level);
    testing::internal::CaptureStdout();
    const int result = SaveiTunesDBEx(db, outdir.c_str(), prefix.c_str(), options);
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

// The tracks of the memory database and what each entry must be, but for
// its path line. The path on the player is "/iPod_Control/Music/" + music.
struct SampleTrack {
    WantedTrack wanted;
    const char *music;
    std::function<std::string(const std::string &)> comment;  // from the path line
    const char *extinf;                                       // the whole #EXTINF line
};

const SampleTrack kTracks[] = {
    {{.id = 1,
      .title = "Night Drive",
      .path = "/iPod_Control/Music/F01/ABCD.mp3",
      .artist = "The Examples",
      .album = "Samples",
      .lengthMs = 215400,
      .bitrate = 192,
      .sampleRate = 44100},
     "F01/ABCD.mp3",
     [](const std::string &p) {
         return M3uEntry("Night Drive", "The Examples", "Samples", "", "215", "192", "44100", p);
     },
     "#EXTINF:215,The Examples - Night Drive\n"},
    // No artist: the title alone. A length of 0: -1.
    {{.id = 2, .title = "Solo", .path = "/iPod_Control/Music/F02/EFGH.m4a", .album = "Alone"},
     "F02/EFGH.m4a",
     [](const std::string &p) { return M3uEntry("Solo", "", "Alone", "", "0", "0", "0", p); },
     "#EXTINF:-1,Solo\n"},
    // Line breaks in the texts, text that is not ASCII, a path with a
    // space; under a second, 0.
    {{.id = 3,
      .title = "Café\r\nOlé",
      .path = "/iPod_Control/Music/F03/Ünï cødé.mp3",
      .artist = "Zoë\n",
      .lengthMs = 999},
     "F03/Ünï cødé.mp3",
     [](const std::string &p) { return M3uEntry("Café  Olé", "Zoë ", "", "", "0", "0", "0", p); },
     "#EXTINF:0,Zoë  - Café  Olé\n"},
    // No title: left out of the tracks file, listed in playlists with the
    // artist alone.
    {{.id = 4, .path = "/iPod_Control/Music/F04/IJKL.mp3", .artist = "Nobody", .lengthMs = 61000},
     "F04/IJKL.mp3",
     [](const std::string &p) { return M3uEntry("", "Nobody", "", "", "61", "0", "0", p); },
     "#EXTINF:61,Nobody\n"},
};

// Not a music file: in no file at all.
const WantedTrack kMemo = {.id = 5, .title = "Memo", .path = "/iPod_Control/Music/F05/QRST.txt"};

struct SamplePlaylist {
    const char *name;
    const char *file;  // without its extension
    std::vector<std::uint32_t> items;
    bool master;
};

const SamplePlaylist kPlaylists[] = {
    {"Library", "Library", {1, 2, 3, 4, 5}, true},
    {"Road Trip", "Road_Trip", {3, 1}, false},
    {"夜\r\nLate", "夜__Late", {4, 2, 5}, false},
};

const std::vector<std::uint32_t> kTracksFile = {1, 2, 3};

void BuildSample(MemoryDatabase &m) {
    for (const SampleTrack &t : kTracks) m.AddTrack(t.wanted);
    m.AddTrack(kMemo);
    for (const SamplePlaylist &p : kPlaylists) m.AddPlaylist(p.name, p.items).header.is_master = p.master ? 1 : 0;
}

// What the sample must give with these options, each track's path line
// made by pathLine from its path below iPod_Control/Music/.
Tree ExpectedSample(const ItdbSaveOptions &o, const std::function<std::string(const std::string &)> &pathLine) {
    const bool extended = o.format == ITDB_FORMAT_M3U8;
    const std::string extension = extended ? ".m3u8" : ".m3u";
    const auto entries = [&](const std::vector<std::uint32_t> &ids) {
        std::string text;
        for (std::uint32_t id : ids) {
            if (id > std::size(kTracks)) continue;  // the memo
            const SampleTrack &t = kTracks[id - 1];
            text += extended ? t.extinf + pathLine(t.music) + "\n" : t.comment(pathLine(t.music));
        }
        return text;
    };
    Tree files;
    files["tracks" + extension] = (extended ? "#EXTM3U\n" : "#[Items]\n") + entries(kTracksFile);
    for (const SamplePlaylist &p : kPlaylists) {
        if (p.master && o.no_master) continue;
        std::string shown = p.name;
        for (char &c : shown)
            if (c == '\r' || c == '\n') c = ' ';
        const std::string heading =
            extended ? "#EXTM3U\n#PLAYLIST:" + shown + "\n" : "#[Playlists]\n#<" + shown + ">\n";
        files[p.file + extension] = heading + entries(p.items);
    }
    return files;
}

struct OptionsCase {
    const char *name;
    ItdbSaveOptions options;
};

const OptionsCase kOptionCases[] = {
    {"Defaults", Options(ITDB_FORMAT_M3U, ITDB_PATHS_PREFIX, 0)},
    {"M3u8", Options(ITDB_FORMAT_M3U8, ITDB_PATHS_PREFIX, 0)},
    {"Relative", Options(ITDB_FORMAT_M3U, ITDB_PATHS_RELATIVE, 0)},
    {"NoMaster", Options(ITDB_FORMAT_M3U, ITDB_PATHS_PREFIX, 1)},
    {"M3u8Relative", Options(ITDB_FORMAT_M3U8, ITDB_PATHS_RELATIVE, 0)},
    {"M3u8NoMaster", Options(ITDB_FORMAT_M3U8, ITDB_PATHS_PREFIX, 1)},
    {"RelativeNoMaster", Options(ITDB_FORMAT_M3U, ITDB_PATHS_RELATIVE, 1)},
    // Any non-zero no_master counts.
    {"AllTogether", Options(ITDB_FORMAT_M3U8, ITDB_PATHS_RELATIVE, -7)},
};

// The player is mounted inside a directory whose path holds a space and
// text that is not ASCII; the output directory lies inside it, new.
TEST(ExportOptions, EachOptionAloneAndTogether) {
    for (const OptionsCase &c : kOptionCases) {
        for (int level : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            MemoryDatabase m;
            BuildSample(m);
            TempDir tmp;
            const fs::path mount = tmp.Path() / "my plåyer";
            fs::create_directories(mount);
            const std::string outdir = (mount / "Playlists" / "new").string();
            std::string printed;
            ASSERT_EQ(SaveEx(m.Db(), outdir, mount.string(), &c.options, level, &printed), 0);
            const bool relative = c.options.paths == ITDB_PATHS_RELATIVE;
            const Tree expected = ExpectedSample(c.options, [&](const std::string &music) {
                return (relative ? "../../" : mount.string() + "/") + "iPod_Control/Music/" + music;
            });
            EXPECT_EQ(TreeUnder(outdir), expected);
            // One progress line per file, in the order of the database.
            std::string announced;
            const std::string extension = c.options.format == ITDB_FORMAT_M3U8 ? ".m3u8" : ".m3u";
            if (level > 0) {
                announced = "creating " + outdir + "/tracks" + extension + " ...\n";
                for (const SamplePlaylist &p : kPlaylists)
                    if (!(p.master && c.options.no_master))
                        announced += "creating " + outdir + "/" + p.file + extension + " ...\n";
            }
            EXPECT_EQ(printed, announced);
        }
    }
}

// A host's own paths (copies of the files elsewhere) replace the player's
// for the tracks that have one, in every file, format and path mode; the
// others keep theirs.
TEST(ExportOptions, TrackPathsReplaceThePlayersPaths) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.Path()).string();
    const std::string mount = root + "/player";
    fs::create_directories(mount);
    const std::string outdir = root + "/out";
    // By track-list place: the memo (the fifth) is not in the table.
    const std::string own1 = root + "/copies/The Examples/Night Drive.mp3";
    const std::string own3 = root + "/copies/x/../Zoë/Café.mp3";
    const char *const table[] = {own1.c_str(), nullptr, own3.c_str(), nullptr};
    for (const OptionsCase &c : kOptionCases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        BuildSample(m);
        ItdbSaveOptions options = c.options;
        options.track_paths = table;
        options.track_path_count = std::size(table);
        std::string printed;
        ASSERT_EQ(SaveEx(m.Db(), outdir, mount, &options, 0, &printed), 0);
        const bool relative = options.paths == ITDB_PATHS_RELATIVE;
        const Tree expected = ExpectedSample(options, [&](const std::string &music) -> std::string {
            if (music == kTracks[0].music) return relative ? "../copies/The Examples/Night Drive.mp3" : own1;
            if (music == kTracks[2].music) return relative ? "../copies/Zoë/Café.mp3" : own3;
            return (relative ? "../player/" : mount + "/") + "iPod_Control/Music/" + music;
        });
        EXPECT_EQ(TreeUnder(outdir), expected);
        fs::remove_all(outdir);
    }
}

// The exact bytes of two files, written out in full.
TEST(ExportOptions, ExactFiles) {
    MemoryDatabase m;
    BuildSample(m);
    TempDir tmp;
    const fs::path mount = tmp.Path() / "player";
    fs::create_directories(mount);
    const std::string outdir = (mount / "Playlists").string();
    std::string printed;
    const ItdbSaveOptions all = Options(ITDB_FORMAT_M3U8, ITDB_PATHS_RELATIVE, 1);
    ASSERT_EQ(SaveEx(m.Db(), outdir, mount.string(), &all, 0, &printed), 0);
    const Tree files = TreeUnder(outdir);
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.at("tracks.m3u8"),
              "#EXTM3U\n"
              "#EXTINF:215,The Examples - Night Drive\n"
              "../iPod_Control/Music/F01/ABCD.mp3\n"
              "#EXTINF:-1,Solo\n"
              "../iPod_Control/Music/F02/EFGH.m4a\n"
              "#EXTINF:0,Zoë  - Café  Olé\n"
              "../iPod_Control/Music/F03/Ünï cødé.mp3\n");
    EXPECT_EQ(files.at("夜__Late.m3u8"),
              "#EXTM3U\n"
              "#PLAYLIST:夜  Late\n"
              "#EXTINF:61,Nobody\n"
              "../iPod_Control/Music/F04/IJKL.mp3\n"
              "#EXTINF:-1,Solo\n"
              "../iPod_Control/Music/F02/EFGH.m4a\n");

    const ItdbSaveOptions m3u8 = Options(ITDB_FORMAT_M3U8, ITDB_PATHS_PREFIX, 0);
    ASSERT_EQ(SaveEx(m.Db(), tmp.File("prefixed"), "/mnt/player", &m3u8, 0, &printed), 0);
    EXPECT_EQ(ReadFile(tmp.File("prefixed/Road_Trip.m3u8")),
              "#EXTM3U\n"
              "#PLAYLIST:Road Trip\n"
              "#EXTINF:0,Zoë  - Café  Olé\n"
              "/mnt/player/iPod_Control/Music/F03/Ünï cødé.mp3\n"
              "#EXTINF:215,The Examples - Night Drive\n"
              "/mnt/player/iPod_Control/Music/F01/ABCD.mp3\n");
}

// No options, zeroed options, the struct of an older host (shorter) and of
// a newer one (longer, the members unknown here zero): SaveiTunesDB's
// files, byte for byte.
TEST(ExportOptions, DefaultsAreSaveiTunesDB) {
    MemoryDatabase m;
    BuildSample(m);
    TempDir tmp;
    std::string printed;
    Globals globals(0, 0);
    ASSERT_EQ(SaveiTunesDB(m.Db(), tmp.File("plain").c_str(), "/mnt/player"), 0);
    const Tree plain = TreeUnder(tmp.File("plain"));
    ASSERT_EQ(plain.size(), 4u);

    ItdbSaveOptions zeroed{};
    zeroed.size = sizeof zeroed;
    ItdbSaveOptions older{};
    older.size = sizeof(std::size_t);
    older.format = ITDB_FORMAT_M3U8;  // past the older host's size: not read
    struct Newer {
        ItdbSaveOptions known;
        int later[3];
    } newer;
    std::memset(&newer, 0, sizeof newer);  // padding included
    newer.known.size = sizeof newer;
    const struct {
        const char *name;
        const ItdbSaveOptions *options;
    } cases[] = {{"Null", nullptr}, {"Zeroed", &zeroed}, {"Older", &older}, {"Newer", &newer.known}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outdir = tmp.File(c.name);
        ASSERT_EQ(SaveEx(m.Db(), outdir, "/mnt/player", c.options, 0, &printed), 0);
        EXPECT_EQ(TreeUnder(outdir), plain);
    }
    // An older host that does reach format gets it.
    ItdbSaveOptions formatOnly{};
    formatOnly.size = offsetof(ItdbSaveOptions, paths);
    formatOnly.format = ITDB_FORMAT_M3U8;
    formatOnly.paths = 99;  // past its size: not read
    ASSERT_EQ(SaveEx(m.Db(), tmp.File("format-only"), "/mnt/player", &formatOnly, 0, &printed), 0);
    EXPECT_EQ(TreeUnder(tmp.File("format-only")),
              ExpectedSample(Options(ITDB_FORMAT_M3U8, ITDB_PATHS_PREFIX, 0),
                             [](const std::string &music) { return "/mnt/player/iPod_Control/Music/" + music; }));
}

// Where the output directory and the player's files are, and the path
// line a track's entry must get. Each case is checked twice: the line as
// text, and that it names the track's file when followed from the
// directory the files were written to.
const char *const kOnPlayer = "/iPod_Control/Music/F01/ABCD.mp3";

struct LayoutCase {
    const char *name;
    // The prefix and the output directory, below the test's directory.
    const char *prefix;
    const char *outdir;
    const char *trackPath;         // as the database holds it
    const char *expected;          // the path line
    bool fileExists;               // whether the line must lead to the file
    const char *file = kOnPlayer;  // the track's file, below "player"
    // When set: a directory made, and a link to what `linkTo` names (as
    // the link holds it), both below the test's directory.
    const char *made = nullptr;
    const char *link = nullptr;
    const char *linkTo = nullptr;
};

std::string S(const fs::path &p) { return p.string(); }

const LayoutCase kLayouts[] = {
    {"InsideTheMountPoint", "player", "player/Playlists", kOnPlayer, "../iPod_Control/Music/F01/ABCD.mp3", true},
    {"DeepInside", "player", "player/a/b/c", kOnPlayer, "../../../iPod_Control/Music/F01/ABCD.mp3", true},
    {"TheMountPointItself", "player", "player", kOnPlayer, "iPod_Control/Music/F01/ABCD.mp3", true},
    {"InsideTheMusicFolder", "player", "player/iPod_Control/Music/Lists", kOnPlayer, "../F01/ABCD.mp3", true},
    {"BesideTheMountPoint", "player", "lists", kOnPlayer, "../player/iPod_Control/Music/F01/ABCD.mp3", true},
    // Spaces and text that is not ASCII, in the directory and in the path.
    {"SpacesAndNonAscii", "player", "my lists/Ünï 夜", "/iPod_Control/Music/F02/Ça va été.mp3",
     "../../player/iPod_Control/Music/F02/Ça va été.mp3", true, "/iPod_Control/Music/F02/Ça va été.mp3"},
    // The output directory given through a link: the path starts from
    // where the directory is, not from the link.
    {.name = "OutputDirectoryThroughALink",
     .prefix = "player",
     .outdir = "link",
     .trackPath = kOnPlayer,
     .expected = "../iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = true,
     .made = "player/Playlists",
     .link = "link",
     .linkTo = "player/Playlists"},
    {.name = "NewDirectoryBelowALink",
     .prefix = "player",
     .outdir = "link/new",
     .trackPath = kOnPlayer,
     .expected = "../iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = true,
     .link = "link",
     .linkTo = "player"},
    // The prefix through a link, and with a trailing slash, "." and "..".
    {.name = "PrefixThroughALink",
     .prefix = "mounted",
     .outdir = "player/Playlists",
     .trackPath = kOnPlayer,
     .expected = "../iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = true,
     .link = "mounted",
     .linkTo = "player"},
    {"PrefixNotNormal", "./lists/../player/", "lists", kOnPlayer, "../player/iPod_Control/Music/F01/ABCD.mp3", true},
    // A track path that goes on in the prefix's last component: the
    // resolved part ends before it.
    {.name = "PathContinuesThePrefix",
     .prefix = "mounted/iPod_",
     .outdir = "player/Playlists",
     .trackPath = "Control/Music/F01/ABCD.mp3",
     .expected = "../iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = true,
     .link = "mounted",
     .linkTo = "player"},
    // Not mounted, below a link that is there: the part that exists is
    // resolved, the rest taken as text.
    {.name = "PrefixBelowALinkThatDoesNotExist",
     .prefix = "home/player",
     .outdir = "media/lists",
     .trackPath = kOnPlayer,
     .expected = "../me/player/iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = false,
     .made = "media/me",
     .link = "home",
     .linkTo = "media/me"},
    // A ".." after a link leads to the parent of where the link goes, as
    // the kernel takes it, even when what follows does not exist.
    {.name = "DotDotAfterALink",
     .prefix = "l2/../mnt2",
     .outdir = "lists",
     .trackPath = kOnPlayer,
     .expected = "../rt/mnt2/iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = false,
     .made = "rt/iPod_Control",
     .link = "l2",
     .linkTo = "rt/iPod_Control"},
    {.name = "DotDotAfterALinkToAFileThere",
     .prefix = "l2/../../player",
     .outdir = "lists",
     .trackPath = kOnPlayer,
     .expected = "../player/iPod_Control/Music/F01/ABCD.mp3",
     .fileExists = true,
     .made = "rt/iPod_Control",
     .link = "l2",
     .linkTo = "rt/iPod_Control"},
    // A player that is not mounted: the prefix is taken as text.
    {"PrefixThatDoesNotExist", "absent/../gone//player", "lists", kOnPlayer,
     "../gone/player/iPod_Control/Music/F01/ABCD.mp3", false},
    // A line that would begin with '#' would be a comment.
    {"FirstComponentWithAHash", "player", "player", "/#1 Hits/a.mp3", "./#1 Hits/a.mp3", true, "/#1 Hits/a.mp3"},
};

TEST(ExportOptions, RelativePathsFromEveryPlace) {
    for (const LayoutCase &c : kLayouts) {
        for (const int format : {ITDB_FORMAT_M3U, ITDB_FORMAT_M3U8}) {
            SCOPED_TRACE(std::string(c.name) + (format == ITDB_FORMAT_M3U8 ? " in m3u8" : " in m3u"));
            TempDir tmp;
            const fs::path file = S(tmp.Path() / "player") + c.file;
            fs::create_directories(file.parent_path());
            std::ofstream(file).close();
            if (c.made) fs::create_directories(tmp.Path() / c.made);
            if (c.link) fs::create_directory_symlink(c.linkTo, tmp.Path() / c.link);
            const std::string prefix = S(tmp.Path()) + "/" + c.prefix;
            const std::string outdir = S(tmp.Path()) + "/" + c.outdir;
            MemoryDatabase m;
            m.AddTrack({.id = 1, .title = "T", .path = c.trackPath, .lengthMs = 1000});
            std::string printed;
            const ItdbSaveOptions options = Options(format, ITDB_PATHS_RELATIVE, 0);
            ASSERT_EQ(SaveEx(m.Db(), outdir, prefix, &options, 0, &printed), 0);
            const std::string tracks = ReadFile(outdir + (format == ITDB_FORMAT_M3U8 ? "/tracks.m3u8" : "/tracks.m3u"));
            const std::string line = format == ITDB_FORMAT_M3U8
                                         ? "#EXTM3U\n#EXTINF:1,T\n" + std::string(c.expected) + "\n"
                                         : "#[Items]\n" + M3uEntry("T", "", "", "", "1", "0", "0", c.expected);
            EXPECT_EQ(tracks, line);
            std::error_code ec;
            EXPECT_EQ(fs::is_regular_file(fs::path(outdir) / c.expected, ec), c.fileExists) << c.expected;
        }
    }
}

// Refused before anything is made: the output directory does not appear.
TEST(ExportOptions, RefusedOptionsWriteNothing) {
    const ItdbSaveOptions tooShort = [] {
        ItdbSaveOptions o{};
        o.size = sizeof(std::size_t) - 1;
        return o;
    }();
    struct Newer {
        ItdbSaveOptions known;
        int later;
    } newer;
    std::memset(&newer, 0, sizeof newer);
    newer.known.size = sizeof newer;
    newer.later = 1;
    ItdbSaveOptions reservedSet = Options(ITDB_FORMAT_M3U, ITDB_PATHS_PREFIX, 0);
    reservedSet.reserved = 1;
    // Track paths: a count without a table, more than the tracks, one
    // relative where relative paths are made.
    static const char *const kSixPaths[] = {"/a", nullptr, "/c", nullptr, nullptr, "/f"};
    static const char *const kRelativePath[] = {nullptr, "music/x.mp3"};
    auto withPaths = [](int paths, const char *const *table, std::size_t count) {
        ItdbSaveOptions o = Options(ITDB_FORMAT_M3U, paths, 0);
        o.track_paths = table;
        o.track_path_count = count;
        return o;
    };
    const struct {
        const char *name;
        ItdbSaveOptions options;
        const ItdbSaveOptions *given;  // instead of options when set
        const char *prefix;            // "<none>" for NULL
        const char *message;           // after "itunesdb(LINE): "
    } cases[] = {
        {"FormatTooHigh", Options(2, ITDB_PATHS_PREFIX, 0), nullptr, "/p",
         "save option format is 2, not ITDB_FORMAT_M3U or ITDB_FORMAT_M3U8"},
        {"FormatNegative", Options(-1, ITDB_PATHS_PREFIX, 0), nullptr, "/p",
         "save option format is -1, not ITDB_FORMAT_M3U or ITDB_FORMAT_M3U8"},
        {"PathsTooHigh", Options(ITDB_FORMAT_M3U8, 2, 0), nullptr, "/p",
         "save option paths is 2, not ITDB_PATHS_PREFIX or ITDB_PATHS_RELATIVE"},
        {"SizeTooSmall", {}, &tooShort, "/p", "unknown save options"},
        {"UnknownMemberSet", {}, &newer.known, "/p", "unknown save options"},
        {"ReservedSet", {}, &reservedSet, "/p", "unknown save options"},
        {"RelativeWithoutPrefix", Options(ITDB_FORMAT_M3U, ITDB_PATHS_RELATIVE, 0), nullptr, "<none>",
         "relative paths need an absolute prefix, and none was given"},
        {"RelativeWithEmptyPrefix", Options(ITDB_FORMAT_M3U, ITDB_PATHS_RELATIVE, 0), nullptr, "",
         "relative paths need an absolute prefix, not ''"},
        {"RelativeWithRelativePrefix", Options(ITDB_FORMAT_M3U8, ITDB_PATHS_RELATIVE, 1), nullptr, "mnt/player",
         "relative paths need an absolute prefix, not 'mnt/player'"},
        {"TrackPathCountWithoutTable", withPaths(ITDB_PATHS_PREFIX, nullptr, 2), nullptr, "/p",
         "save option track_path_count is 2, and track_paths is NULL"},
        {"MoreTrackPathsThanTracks", withPaths(ITDB_PATHS_PREFIX, kSixPaths, 6), nullptr, "/p",
         "save option track_path_count is 6, the database has 5 tracks"},
        {"RelativeTrackPath", withPaths(ITDB_PATHS_RELATIVE, kRelativePath, 2), nullptr, "/p",
         "relative paths need absolute track paths, not 'music/x.mp3'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        BuildSample(m);
        TempDir tmp;
        LogCapture log;
        Globals globals(0, 1);
        const char *prefix = std::string(c.prefix) == "<none>" ? nullptr : c.prefix;
        testing::internal::CaptureStdout();
        const int result = SaveiTunesDBEx(m.Db(), tmp.File("out").c_str(), prefix, c.given ? c.given : &c.options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(result, -1);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_TRUE(std::regex_match(log.Messages()[0], std::regex("itunesdb\\([0-9]+\\): (.*)")) &&
                    log.Messages()[0].substr(log.Messages()[0].find("): ") + 3) == c.message)
            << log.Messages()[0];
        EXPECT_EQ(TreeUnder(tmp.Path()), Tree{});
    }
    // Null arguments, as for SaveiTunesDB.
    MemoryDatabase m;
    TempDir tmp;
    const ItdbSaveOptions options = Options(ITDB_FORMAT_M3U8, ITDB_PATHS_PREFIX, 0);
    EXPECT_EQ(SaveiTunesDBEx(nullptr, tmp.File("out").c_str(), nullptr, &options), -1);
    EXPECT_EQ(SaveiTunesDBEx(m.Db(), nullptr, nullptr, &options), -1);
    EXPECT_EQ(TreeUnder(tmp.Path()), Tree{});
}

// The real databases: every file, worked out from the chunks by the tests'
// own reader, for each option alone and together. The files are matched
// by the playlist name in their heading, so that the rules for file names
// are not what is checked here.
std::string WithoutLineBreaks(std::string text) {
    for (char &c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string TextOf(const ChunkTrack &t, std::uint32_t type) {
    const auto it = t.text.find(type);
    return WithoutLineBreaks(it == t.text.end() ? std::string() : it->second);
}

// Name of the playlist (or "" for the tracks file) -> contents.
std::map<std::string, std::string> ExpectedFromChunks(const ChunkRecords &records, const ItdbSaveOptions &o,
                                                      const std::string &prefix) {
    const bool extended = o.format == ITDB_FORMAT_M3U8;
    std::map<std::uint32_t, const ChunkTrack *> byId;
    for (const ChunkTrack &t : records.tracks) byId[t.id] = &t;
    const auto music = [](const ChunkTrack &t) { return BlMAVOIndexIsMusicFile(TextOf(t, 2).c_str()) != 0; };
    const auto entry = [&](const ChunkTrack &t) {
        // The output directory is prefix/Playlists, and the paths on the
        // player begin with '/'.
        const std::string path = o.paths == ITDB_PATHS_RELATIVE ? ".." + TextOf(t, 2) : prefix + TextOf(t, 2);
        if (!extended) {
            return M3uEntry(TextOf(t, 1), TextOf(t, 4), TextOf(t, 3), TextOf(t, 5), std::to_string(t.lengthMs / 1000),
                            std::to_string(static_cast<std::int32_t>(t.bitrate)),
                            std::to_string(static_cast<std::int32_t>(t.sampleRateHz)), path);
        }
        const std::string title = TextOf(t, 1), artist = TextOf(t, 4);
        const std::string shown = artist.empty() ? title : title.empty() ? artist : artist + " - " + title;
        const std::string seconds = t.lengthMs == 0 ? "-1" : std::to_string(t.lengthMs / 1000);
        return "#EXTINF:" + seconds + "," + shown + "\n" + path + "\n";
    };
    std::map<std::string, std::string> files;
    std::string &tracks = files[""] = extended ? "#EXTM3U\n" : "#[Items]\n";
    for (const ChunkTrack &t : records.tracks)
        if (music(t) && !TextOf(t, 1).empty()) tracks += entry(t);
    for (const ChunkPlaylist &p : records.playlists) {
        if (!p.name || p.name->empty() || (p.master && o.no_master)) continue;
        const std::string name = WithoutLineBreaks(*p.name);
        std::string contents = extended ? "#EXTM3U\n#PLAYLIST:" + name + "\n" : "#[Playlists]\n#<" + name + ">\n";
        for (std::uint32_t id : p.trackIds) {
            const auto it = byId.find(id);
            if (it != byId.end() && music(*it->second)) contents += entry(*it->second);
        }
        files[name] = contents;  // a twin in the second list: the same
    }
    return files;
}

// What the export wrote, keyed as above.
std::map<std::string, std::string> WrittenByName(const std::string &outdir, const ItdbSaveOptions &o) {
    const bool extended = o.format == ITDB_FORMAT_M3U8;
    const std::string extension = extended ? ".m3u8" : ".m3u";
    const std::string opening = extended ? "#EXTM3U\n#PLAYLIST:" : "#[Playlists]\n#<";
    const std::string closing = extended ? "\n" : ">\n";
    std::map<std::string, std::string> files;
    for (const auto &[name, contents] : TreeUnder(outdir)) {
        EXPECT_TRUE(name.ends_with(extension)) << name;
        if (name == "tracks" + extension) {
            files[""] = contents;
            continue;
        }
        EXPECT_EQ(contents.rfind(opening, 0), 0u) << name;
        const std::size_t end = contents.find(closing, opening.size());
        EXPECT_TRUE(files.emplace(contents.substr(opening.size(), end - opening.size()), contents).second) << name;
    }
    return files;
}

class ExportOptionsRealDatabase : public testing::TestWithParam<const char *> {};

TEST_P(ExportOptionsRealDatabase, WritesWhatItsChunksHold) {
    const std::string database = RealDatabase(GetParam());
    if (database.empty()) GTEST_SKIP() << GetParam() << " is not in ../shared/realdb/";
    const ChunkRecords records = ReadChunks(ReadBytes(database));
    OpenedDatabase db(database);
    ASSERT_EQ(db.Result(), 0);
    std::size_t masters = 0;
    for (const ChunkPlaylist &p : records.playlists) masters += p.master ? 1 : 0;
    ASSERT_GT(masters, 0u);  // else leaving it out is not tested
    for (const OptionsCase &c : kOptionCases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string prefix = S(tmp.Path() / "player");
        fs::create_directories(prefix);
        const std::string outdir = prefix + "/Playlists";
        std::string printed;
        ASSERT_EQ(SaveEx(&db.Db(), outdir, prefix, &c.options, 0, &printed), 0);
        const std::map<std::string, std::string> expected = ExpectedFromChunks(records, c.options, prefix);
        ASSERT_GT(expected.size(), 1u);
        EXPECT_EQ(WrittenByName(outdir, c.options), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Known, ExportOptionsRealDatabase,
                         testing::Values("small-2tracks.itdb", "desktop-1172tracks.itdb"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('-'));
                         });

}  // namespace
}  // namespace itdb::test

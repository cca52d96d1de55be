#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/memory_database.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

std::string Announced(const std::string &outdir, const std::vector<std::string> &names) {
    std::string out;
    for (const auto &name : names) out += "creating " + outdir + "/" + name + " ...\n";
    return out;
}

int Save(ItdbDatabase *db, const std::string &outdir, const char *prefix, int level, std::string *printed) {
    Globals globals(0, level);
    testing::internal::CaptureStdout();
    const int result = SaveiTunesDB(db, outdir.c_str(), prefix);
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

// An entry as the export writes it, line by line.
std::string Entry(const std::string &title, const std::string &artist, const std::string &album,
                  const std::string &genre, const std::string &duration, const std::string &bitrate,
                  const std::string &frequency, const std::string &pathLine) {
    return "#title: " + title + "\n#artist: " + artist + "\n#album: " + album + "\n#genre: " + genre +
           "\n#duration: " + duration + "\n#bitrate: " + bitrate + "\n#frequency: " + frequency + "\n" + pathLine +
           "\n\n";
}

const std::string kItems = "#[Items]\n";
std::string Heading(const std::string &name) { return "#[Playlists]\n#<" + name + ">\n"; }

const std::string kEntryOne = Entry("One", "", "", "", "0", "0", "0", "/1.mp3");
const std::string kEntryTwo = Entry("Two", "", "", "", "0", "0", "0", "/2.mp3");

const WantedTrack kNightDrive = {.id = 52,
                                 .title = "Night Drive",
                                 .path = "/Music/F01/ABCD.mp3",
                                 .artist = "The Examples",
                                 .album = "Samples",
                                 .genre = "Jazz",
                                 .lengthMs = 215400,
                                 .bitrate = 192,
                                 .sampleRate = 44100};

struct ExportCase {
    const char *name;
    std::function<void(MemoryDatabase &)> build;
    const char *prefix;
    Tree files;                          // everything the output directory holds afterwards
    std::vector<std::string> announced;  // files opened, in order
};

const ExportCase kCases[] = {
    {"EmptyDatabase", [](MemoryDatabase &) {}, nullptr, {{"tracks.m3u", "#[Items]\n"}}, {"tracks.m3u"}},
    {"WorkedExample",
     [](MemoryDatabase &m) {
         m.AddTrack(kNightDrive);
         m.AddPlaylist("Road Trip", {52});
     },
     "/mnt/player",
     {{"tracks.m3u",
       "#[Items]\n"
       "#title: Night Drive\n"
       "#artist: The Examples\n"
       "#album: Samples\n"
       "#genre: Jazz\n"
       "#duration: 215\n"
       "#bitrate: 192\n"
       "#frequency: 44100\n"
       "/mnt/player/Music/F01/ABCD.mp3\n"
       "\n"},
      {"Road_Trip.m3u",
       "#[Playlists]\n"
       "#<Road Trip>\n"
       "#title: Night Drive\n"
       "#artist: The Examples\n"
       "#album: Samples\n"
       "#genre: Jazz\n"
       "#duration: 215\n"
       "#bitrate: 192\n"
       "#frequency: 44100\n"
       "/mnt/player/Music/F01/ABCD.mp3\n"
       "\n"}},
     {"tracks.m3u", "Road_Trip.m3u"}},
    // Untitled music tracks are left out of tracks.m3u but listed in
    // playlists; non-music tracks (by extension, or without a path) nowhere.
    {"NonMusicAndUntitledTracks",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "Song", .path = "/a.mp3"});
         m.AddTrack({.id = 2, .title = "Memo", .path = "/b.txt"});
         m.AddTrack({.id = 3, .path = "/c.MP3"});
         m.AddTrack({.id = 4, .title = "", .path = "/d.m4a"});
         m.AddTrack({.id = 5, .title = "No path"});
         m.AddTrack({.id = 6, .title = "Empty path", .path = ""});
         m.AddPlaylist("All", {1, 2, 3, 4, 5, 6});
     },
     nullptr,
     {{"tracks.m3u", kItems + Entry("Song", "", "", "", "0", "0", "0", "/a.mp3")},
      {"All.m3u", Heading("All") + Entry("Song", "", "", "", "0", "0", "0", "/a.mp3") +
                      Entry("", "", "", "", "0", "0", "0", "/c.MP3") +
                      Entry("", "", "", "", "0", "0", "0", "/d.m4a")}},
     {"tracks.m3u", "All.m3u"}},
    {"MissingArtistAlbumGenre",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "T", .path = "/t.wav", .artist = "Ar"});
         m.AddTrack({.id = 2, .title = "U", .path = "/u.wav", .album = "Al"});
         m.AddTrack({.id = 3, .title = "V", .path = "/v.wav", .genre = "Ge"});
     },
     "",
     {{"tracks.m3u", kItems + Entry("T", "Ar", "", "", "0", "0", "0", "/t.wav") +
                         Entry("U", "", "Al", "", "0", "0", "0", "/u.wav") +
                         Entry("V", "", "", "Ge", "0", "0", "0", "/v.wav")}},
     {"tracks.m3u"}},
    // Whole seconds rounded down; rates as signed 32-bit numbers.
    {"Numbers",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "a", .path = "/a.mp3", .lengthMs = 999, .bitrate = 320, .sampleRate = 48000});
         m.AddTrack({.id = 2, .title = "b", .path = "/b.mp3", .lengthMs = 215999, .bitrate = 0x80000000u,
                     .sampleRate = 0xFFFFFFFFu});
         m.AddTrack({.id = 3, .title = "c", .path = "/c.mp3", .lengthMs = 0xFFFFFFFFu, .bitrate = 0x7FFFFFFF,
                     .sampleRate = 1000});
     },
     nullptr,
     {{"tracks.m3u", kItems + Entry("a", "", "", "", "0", "320", "48000", "/a.mp3") +
                         Entry("b", "", "", "", "215", "-2147483648", "-1", "/b.mp3") +
                         Entry("c", "", "", "", "4294967", "2147483647", "1000", "/c.mp3")}},
     {"tracks.m3u"}},
    // Spaces and slashes become underscores in the file name only; no
    // directory is made for a slash.
    {"FileNames",
     [](MemoryDatabase &m) {
         m.AddPlaylist("My Mix", {});
         m.AddPlaylist("a/b", {});
         m.AddPlaylist(" /../x", {});
     },
     nullptr,
     {{"tracks.m3u", kItems},
      {"My_Mix.m3u", Heading("My Mix")},
      {"a_b.m3u", Heading("a/b")},
      {"__.._x.m3u", Heading(" /../x")}},
     {"tracks.m3u", "My_Mix.m3u", "a_b.m3u", "__.._x.m3u"}},
    // Names that map to a file already written in this call move on to
    // NAME~2, NAME~3, ...; tracks.m3u belongs to no playlist.
    {"CollidingNames",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddTrack({.id = 2, .title = "Two", .path = "/2.mp3"});
         m.AddPlaylist("tracks", {2});
         m.AddPlaylist("A B", {1});
         m.AddPlaylist("A_B", {2});
         m.AddPlaylist("a/b", {1});
         m.AddPlaylist("a_b", {2});
         m.AddPlaylist("a b", {});
     },
     nullptr,
     {{"tracks.m3u", kItems + kEntryOne + kEntryTwo},
      {"tracks~2.m3u", Heading("tracks") + kEntryTwo},
      {"A_B.m3u", Heading("A B") + kEntryOne},
      {"A_B~2.m3u", Heading("A_B") + kEntryTwo},
      {"a_b.m3u", Heading("a/b") + kEntryOne},
      {"a_b~2.m3u", Heading("a_b") + kEntryTwo},
      {"a_b~3.m3u", Heading("a b")}},
     {"tracks.m3u", "tracks~2.m3u", "A_B.m3u", "A_B~2.m3u", "a_b.m3u", "a_b~2.m3u", "a_b~3.m3u"}},
    // Every playlist twice, as real databases hold them: each twin lands
    // on the file its first copy took, and its content replaces it.
    {"TwinLists",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddTrack({.id = 2, .title = "Two", .path = "/2.mp3"});
         m.AddPlaylist("A B", {1});
         m.AddPlaylist("A_B", {2});
         m.AddPlaylist("tracks", {1});
         m.AddPlaylist("A B", {2});
         m.AddPlaylist("A_B", {1, 2});
         m.AddPlaylist("tracks", {2});
     },
     nullptr,
     {{"tracks.m3u", kItems + kEntryOne + kEntryTwo},
      {"A_B.m3u", Heading("A B") + kEntryTwo},
      {"A_B~2.m3u", Heading("A_B") + kEntryOne + kEntryTwo},
      {"tracks~2.m3u", Heading("tracks") + kEntryTwo}},
     {"tracks.m3u", "A_B.m3u", "A_B~2.m3u", "tracks~2.m3u", "A_B.m3u", "A_B~2.m3u", "tracks~2.m3u"}},
    // A name that itself ends in ~2 is a name like any other: it takes
    // that file when free, and moves on from it when not.
    {"NamesEndingInTilde",
     [](MemoryDatabase &m) {
         m.AddPlaylist("X~2", {});
         m.AddPlaylist("X", {});
         m.AddPlaylist("X", {});
         m.AddPlaylist("X_", {});
         m.AddPlaylist("X ", {});
         m.AddPlaylist("X/", {});
         m.AddPlaylist("Y Z", {});
         m.AddPlaylist("Y_Z", {});
         m.AddPlaylist("Y_Z~2", {});
         m.AddPlaylist("X~2", {});
     },
     nullptr,
     {{"tracks.m3u", kItems},
      {"X~2.m3u", Heading("X~2")},
      {"X.m3u", Heading("X")},
      {"X_.m3u", Heading("X_")},
      {"X_~2.m3u", Heading("X ")},
      {"X_~3.m3u", Heading("X/")},
      {"Y_Z.m3u", Heading("Y Z")},
      {"Y_Z~2.m3u", Heading("Y_Z")},
      {"Y_Z~2~2.m3u", Heading("Y_Z~2")}},
     {"tracks.m3u", "X~2.m3u", "X.m3u", "X.m3u", "X_.m3u", "X_~2.m3u", "X_~3.m3u", "Y_Z.m3u", "Y_Z~2.m3u", "Y_Z~2~2.m3u",
      "X~2.m3u"}},
    // A playlist without a name, or with an empty one, gets no file; an
    // empty playlist gets its two heading lines.
    {"EmptyAndUnnamedPlaylists",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddPlaylist(nullptr, {1});
         m.AddPlaylist("", {1});
         m.AddPlaylist("Empty", {});
     },
     nullptr,
     {{"tracks.m3u", kItems + Entry("One", "", "", "", "0", "0", "0", "/1.mp3")}, {"Empty.m3u", Heading("Empty")}},
     {"tracks.m3u", "Empty.m3u"}},
    // Items whose id is not in the index, or whose value is no address,
    // are skipped; the rest of the playlist is written.
    {"ItemsNotInIndex",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddTrack({.id = 2, .title = "Unindexed", .path = "/2.mp3"}, false);
         m.Index("8", "0");
         m.Index("9", "junk");
         m.Index("10", "12abc");
         m.AddPlaylist("P", {2, 8, 9, 10, 404, 1, 4294967295u});
     },
     nullptr,
     {{"tracks.m3u", kItems + Entry("One", "", "", "", "0", "0", "0", "/1.mp3") +
                         Entry("Unindexed", "", "", "", "0", "0", "0", "/2.mp3")},
      {"P.m3u", Heading("P") + Entry("One", "", "", "", "0", "0", "0", "/1.mp3")}},
     {"tracks.m3u", "P.m3u"}},
    // A playlist lists its items in its own order, repeats included.
    {"PlaylistOrder",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddTrack({.id = 2, .title = "Two", .path = "/2.mp3"});
         m.AddPlaylist("P", {2, 1, 2});
     },
     "pre:",
     {{"tracks.m3u", kItems + Entry("One", "", "", "", "0", "0", "0", "pre:/1.mp3") +
                         Entry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3")},
      {"P.m3u", Heading("P") + Entry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3") +
                    Entry("One", "", "", "", "0", "0", "0", "pre:/1.mp3") +
                    Entry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3")}},
     {"tracks.m3u", "P.m3u"}},
    // Line breaks in database texts become spaces, so an entry keeps its
    // lines; the host's prefix is written as given.
    {"LineBreaksInTexts",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "x\n/etc/shadow", .path = "/evil\r\n/x.mp3", .artist = "a\rb",
                     .album = "c\r\nd", .genre = "\n"});
         m.AddPlaylist("Bad\nList", {1});
     },
     "/pre\nfix",
     {{"tracks.m3u", kItems + Entry("x /etc/shadow", "a b", "c  d", " ", "0", "0", "0", "/pre\nfix/evil  /x.mp3")},
      {"Bad\nList.m3u",
       Heading("Bad List") + Entry("x /etc/shadow", "a b", "c  d", " ", "0", "0", "0", "/pre\nfix/evil  /x.mp3")}},
     {"tracks.m3u", "Bad\nList.m3u"}},
};

// Each case runs at levels 0 and 1, into a directory whose path holds
// spaces and whose parents do not exist yet.
TEST(Export, CasesWriteExactlyTheExpectedFiles) {
    for (const ExportCase &c : kCases) {
        for (int level : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            MemoryDatabase m;
            c.build(m);
            TempDir tmp;
            const std::string outdir = (tmp.Path() / "out dir" / "new sub").string();
            std::string printed;
            ASSERT_EQ(Save(m.Db(), outdir, c.prefix, level, &printed), 0);
            EXPECT_EQ(TreeUnder(outdir), c.files);
            EXPECT_EQ(printed, level > 0 ? Announced(outdir, c.announced) : "");
        }
    }
}

TEST(Export, LeavesRecordsAsTheyWere) {
    MemoryDatabase m;
    ItdbTrack &track = m.AddTrack({.id = 1, .title = "x\ny", .path = "/a b.mp3"});
    m.AddPlaylist("P Q", {1});
    TempDir tmp;
    std::string printed;
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_STREQ(track.strings.szTitle, "x\ny");
    EXPECT_STREQ(track.strings.szPath, "/a b.mp3");
    EXPECT_STREQ(m.Db()->pFirstPlaylist->strings.szTitle, "P Q");
    // A second export over the first gives the same files.
    const Tree first = TreeUnder(tmp.File("out"));
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(TreeUnder(tmp.File("out")), first);
}

TEST(Export, WithoutAnIndexEveryItemIsAbsent) {
    MemoryDatabase m;
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    m.AddPlaylist("P", {1});
    KORUSzHashFree(phItemSet);
    phItemSet = nullptr;
    TempDir tmp;
    std::string printed;
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(
        TreeUnder(tmp.File("out")),
        (Tree{{"tracks.m3u", kItems + Entry("One", "", "", "", "0", "0", "0", "/1.mp3")}, {"P.m3u", Heading("P")}}));
}

// The music test is a function of the path: one call asks it once per
// track it meets, however many files list the track, and the next call
// asks afresh.
TEST(Export, AsksTheMusicTestOncePerTrackPerCall) {
    MemoryDatabase m;
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    m.AddTrack({.id = 2, .title = "Memo", .path = "/2.txt"});
    m.AddTrack({.id = 3, .path = "/3.mp3"});
    m.AddTrack({.id = 4, .title = "No path"});
    m.AddTrack({.id = 5, .title = "Five", .path = "/5.mp3"});
    m.AddPlaylist("P", {3, 1, 2, 3, 1, 4});
    m.AddPlaylist("Q", {2, 1, 3});
    TempDir tmp;
    std::string printed;
    const unsigned long before = MusicTestCalls();
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(MusicTestCalls() - before, 4u);
    const std::string p = Heading("P") + Entry("", "", "", "", "0", "0", "0", "/3.mp3") + kEntryOne +
                          Entry("", "", "", "", "0", "0", "0", "/3.mp3") + kEntryOne;
    EXPECT_EQ(TreeUnder(tmp.File("out")),
              (Tree{{"tracks.m3u", kItems + kEntryOne + Entry("Five", "", "", "", "0", "0", "0", "/5.mp3")},
                    {"P.m3u", p},
                    {"Q.m3u", Heading("Q") + kEntryOne + Entry("", "", "", "", "0", "0", "0", "/3.mp3")}}));
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(MusicTestCalls() - before, 8u);
}

// Enough tracks that the memo grows several times while a playlist walks
// them out of order; every entry still comes out whole and in place.
TEST(Export, ManyTracksOutOfOrderKeepTheirEntries) {
    constexpr std::uint32_t kTracks = 3000;
    MemoryDatabase m;
    std::vector<std::string> titles, paths;
    for (std::uint32_t id = 1; id <= kTracks; ++id) {
        titles.push_back("Title " + std::to_string(id));
        paths.push_back("/Music/" + std::to_string(id) + (id % 7 == 0 ? ".txt" : ".mp3"));
    }
    for (std::uint32_t id = 1; id <= kTracks; ++id)
        m.AddTrack({.id = id, .title = titles[id - 1].c_str(), .path = paths[id - 1].c_str(), .lengthMs = id * 1000});
    const auto entryOf = [&](std::uint32_t id) {
        return Entry(titles[id - 1], "", "", "", std::to_string(id), "0", "0", paths[id - 1]);
    };
    std::vector<std::uint32_t> order;
    std::string tracks = kItems, playlist = Heading("P");
    for (std::uint32_t id = 1; id <= kTracks; ++id) {
        if (id % 7 != 0) tracks += entryOf(id);
    }
    for (std::uint32_t i = 0; i < 2 * kTracks; ++i) {
        const std::uint32_t id = (i * 1237) % (kTracks + 5) + 1;  // a few ids past the last track too
        order.push_back(id);
        if (id <= kTracks && id % 7 != 0) playlist += entryOf(id);
    }
    m.AddPlaylist("P", order);
    TempDir tmp;
    std::string printed;
    const unsigned long before = MusicTestCalls();
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(MusicTestCalls() - before, kTracks);
    EXPECT_EQ(TreeUnder(tmp.File("out")), (Tree{{"tracks.m3u", tracks}, {"P.m3u", playlist}}));
}

// A prefix longer than the file buffer, and than a block of entries, goes
// out whole in every entry.
TEST(Export, EntriesLargerThanEveryBuffer) {
    const std::string prefix((std::size_t{3} << 19) + 17, 'p');
    MemoryDatabase m;
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    m.AddTrack({.id = 2, .title = "Two", .path = "/2.mp3"});
    m.AddPlaylist("P", {2, 1, 2});
    TempDir tmp;
    std::string printed;
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), prefix.c_str(), 0, &printed), 0);
    const std::string one = Entry("One", "", "", "", "0", "0", "0", prefix + "/1.mp3");
    const std::string two = Entry("Two", "", "", "", "0", "0", "0", prefix + "/2.mp3");
    const Tree files = TreeUnder(tmp.File("out"));
    EXPECT_TRUE(files.at("tracks.m3u") == kItems + one + two);
    EXPECT_TRUE(files.at("P.m3u") == Heading("P") + two + one + two);
}

TEST(Export, RefusesNullArgumentsBeforeTouchingTheDisk) {
    MemoryDatabase m;
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    TempDir tmp;
    EXPECT_EQ(SaveiTunesDB(nullptr, tmp.File("out").c_str(), nullptr), -1);
    EXPECT_EQ(SaveiTunesDB(m.Db(), nullptr, nullptr), -1);
    EXPECT_EQ(TreeUnder(tmp.Path()), Tree{});
}

// Failures: the result is -1, files finished before stay, none after.
struct FailureCase {
    const char *name;
    // Prepares tmp and returns the output directory to use.
    std::function<std::string(const TempDir &)> prepare;
    std::vector<std::string> playlists;  // each holds track 1
    Tree files;                          // everything tmp holds afterwards
    std::vector<std::string> announced;  // relative to the output directory
};

const std::string kOneEntry = Entry("One", "", "", "", "0", "0", "0", "/1.mp3");

const FailureCase kFailures[] = {
    {"DirectoryUnderAFile",
     [](const TempDir &t) {
         std::fclose(std::fopen(t.File("file").c_str(), "w"));
         return t.File("file") + "/out";
     },
     {"P"},
     {{"file", ""}},
     {}},
    {"EmptyDirectoryName", [](const TempDir &) { return std::string(); }, {"P"}, {}, {}},
    {"TracksFileIsADirectory",
     [](const TempDir &t) {
         fs::create_directories(t.Path() / "out" / "tracks.m3u");
         return t.File("out");
     },
     {"P"},
     {{"out", "<directory>"}, {"out/tracks.m3u", "<directory>"}},
     {"tracks.m3u"}},
    {"PlaylistFileIsADirectory",
     [](const TempDir &t) {
         fs::create_directories(t.Path() / "out" / "Blocked.m3u");
         return t.File("out");
     },
     {"First", "Blocked", "Last"},
     {{"out", "<directory>"},
      {"out/tracks.m3u", kItems + kOneEntry},
      {"out/First.m3u", Heading("First") + kOneEntry},
      {"out/Blocked.m3u", "<directory>"}},
     {"tracks.m3u", "First.m3u", "Blocked.m3u"}},
    // A link where a file should go fails that file like an unwritable
    // one; what it points to, outside the directory, stays as it was.
    {"LinkInPlaceOfAPlaylistFile",
     [](const TempDir &t) {
         std::FILE *outside = std::fopen(t.File("outside.txt").c_str(), "w");
         std::fputs("keep me", outside);
         std::fclose(outside);
         fs::create_directories(t.Path() / "out");
         fs::create_symlink("../outside.txt", t.Path() / "out" / "Linked.m3u");
         return t.File("out");
     },
     {"First", "Linked", "Last"},
     {{"outside.txt", "keep me"},
      {"out", "<directory>"},
      {"out/tracks.m3u", kItems + kOneEntry},
      {"out/First.m3u", Heading("First") + kOneEntry},
      {"out/Linked.m3u", "<symlink ../outside.txt>"}},
     {"tracks.m3u", "First.m3u", "Linked.m3u"}},
    {"LinkInPlaceOfTheTracksFile",
     [](const TempDir &t) {
         std::FILE *outside = std::fopen(t.File("outside.txt").c_str(), "w");
         std::fputs("keep me", outside);
         std::fclose(outside);
         fs::create_directories(t.Path() / "out");
         fs::create_symlink("../outside.txt", t.Path() / "out" / "tracks.m3u");
         return t.File("out");
     },
     {"P"},
     {{"outside.txt", "keep me"}, {"out", "<directory>"}, {"out/tracks.m3u", "<symlink ../outside.txt>"}},
     {"tracks.m3u"}},
    // A dangling link must not create the file it names either.
    {"DanglingLink",
     [](const TempDir &t) {
         fs::create_directories(t.Path() / "out");
         fs::create_symlink("../made.txt", t.Path() / "out" / "P.m3u");
         return t.File("out");
     },
     {"P"},
     {{"out", "<directory>"}, {"out/tracks.m3u", kItems + kOneEntry}, {"out/P.m3u", "<symlink ../made.txt>"}},
     {"tracks.m3u", "P.m3u"}},
};

TEST(Export, FailuresStopAtTheFailingFile) {
    for (const FailureCase &c : kFailures) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
        for (const std::string &name : c.playlists) m.AddPlaylist(name.c_str(), {1});
        TempDir tmp;
        const std::string outdir = c.prepare(tmp);
        std::string printed;
        EXPECT_EQ(Save(m.Db(), outdir, nullptr, 1, &printed), -1);
        EXPECT_EQ(printed, Announced(outdir, c.announced));
        EXPECT_EQ(TreeUnder(tmp.Path()), c.files);
        // The handle is still good for another call.
        EXPECT_EQ(DumpiTunesDB(m.Db(), nullptr), 0);
    }
}

// A directory path of exactly `length` bytes, in components a file
// system accepts.
std::string DirectoryOfLength(const fs::path &base, std::size_t length) {
    std::string dir = base.string();
    while (dir.size() < length) {
        const std::size_t remaining = length - dir.size();
        dir += '/';
        dir.append(remaining <= 201 ? remaining - 1 : 100, 'd');
    }
    return dir;
}

// With a 200-byte name the path is 4095 bytes and its zero fits the 4096
// of a path; with 201 bytes it is refused, not cut to a shorter name.
TEST(Export, APathThatDoesNotFitIsAFailedOpen) {
    TempDir tmp;
    const std::string outdir = DirectoryOfLength(tmp.Path(), 4095 - 1 - 200 - 4);
    ASSERT_EQ(outdir.size(), 3890u);
    const std::string fits(200, 'n');
    const std::string tooLong(201, 'n');
    MemoryDatabase m;
    m.AddPlaylist(fits.c_str(), {});
    m.AddPlaylist(tooLong.c_str(), {});
    m.AddPlaylist("Later", {});
    std::string printed;
    EXPECT_EQ(Save(m.Db(), outdir, nullptr, 1, &printed), -1);
    EXPECT_EQ(printed, Announced(outdir, {"tracks.m3u", fits + ".m3u"}));
    EXPECT_EQ(TreeUnder(outdir), (Tree{{"tracks.m3u", kItems}, {fits + ".m3u", Heading(fits)}}));
}

// Runs the export in a child whose files may not grow past limit bytes
// (writes then fail with EFBIG instead of raising SIGXFSZ) and returns its
// result, passed back through a pipe; -2 when the child gave none.
int SaveUnderSizeLimit(ItdbDatabase *db, const std::string &outdir, rlim_t limit) {
    int fds[2];
    if (pipe(fds) != 0) return -2;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        int result = -2;
        if (setrlimit(RLIMIT_FSIZE, &rl) == 0) result = SaveiTunesDB(db, outdir.c_str(), nullptr);
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    int result = -2;
    if (pid < 0 || read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = -2;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return result;
}

// Full disks: a failed write (more than the stream buffer holds) or a
// failed flush at close (less) makes the result -1 and stops the export.
TEST(Export, FailedWritesAndClosesAreReported) {
    const std::string longArtist(200, 'a');
    const struct {
        const char *name;
        int tracks;            // tracks of about 300 bytes each in tracks.m3u
        int bigPlaylistItems;  // items of "Big", the first playlist
        rlim_t limit;
        int result;
        std::vector<std::string> files;  // what outdir holds afterwards
    } cases[] = {
        {"RoomForEverything", 2, 3, 1 << 20, 0, {"Big.m3u", "Later.m3u", "tracks.m3u"}},
        {"TracksFileFailsAtClose", 2, 0, 100, -1, {"tracks.m3u"}},
        {"TracksFileFailsInAWrite", 2000, 0, 4096, -1, {"tracks.m3u"}},
        {"PlaylistFileFails", 2, 2000, 4096, -1, {"Big.m3u", "tracks.m3u"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        for (int i = 1; i <= c.tracks; ++i) {
            m.AddTrack({.id = static_cast<std::uint32_t>(i),
                        .title = "Title",
                        .path = "/Music/F01/ABCD.mp3",
                        .artist = longArtist.c_str()});
        }
        m.AddPlaylist("Big", std::vector<std::uint32_t>(static_cast<std::size_t>(c.bigPlaylistItems), 1));
        m.AddPlaylist("Later", {1});
        TempDir tmp;
        const std::string outdir = tmp.File("out");
        EXPECT_EQ(SaveUnderSizeLimit(m.Db(), outdir, c.limit), c.result);
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(outdir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files);
    }
}

}  // namespace
}  // namespace itdb::test

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/m3u_entry.h"
#include "support/memory_database.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// Lines follow the order of names, so comparing with this text also checks the order in which the
// files were opened, which a Tree looked up by name can't show.
std::string Announced(const std::string &outdir, const std::vector<std::string> &names) {
    std::string out;
    for (const auto &name : names) out += "creating " + outdir + "/" + name + " ...\n";
    return out;
}

// Returns the export's own result and puts whatever it printed into *printed, replacing the text
// of an earlier call. The Globals object lives until the return, so level applies to the whole
// save.
int Save(ItdbDatabase *db, const std::string &outdir, const char *prefix, int level, std::string *printed) {
    Globals globals(0, level);
    testing::internal::CaptureStdout();
    const int result = SaveiTunesDB(db, outdir.c_str(), prefix);
    // The capture works on the file descriptor, so text still held in stdio's buffer has to be
    // pushed out before the capture is read and ended.
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

// These strings must stay above kCases: objects at namespace scope in one source file are
// initialised in the order they are defined, and the table's expected contents are composed from
// kItems during that start-up.
const std::string kItems = "#[Items]\n";
std::string Heading(const std::string &name) { return "#[Playlists]\n#<" + name + ">\n"; }

const std::string kEntryOne = M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3");
const std::string kEntryTwo = M3uEntry("Two", "", "", "", "0", "0", "0", "/2.mp3");

const WantedTrack kNightDrive = {.id = 52,
                                 .title = "Night Drive",
                                 .path = "/Music/F01/ABCD.mp3",
                                 .artist = "The Examples",
                                 .album = "Samples",
                                 .genre = "Jazz",
                                 .lengthMs = 215400,
                                 .bitrate = 192,
                                 .sampleRate = 44100};

// One export with its full outcome. Since files is compared as a whole, an unexpected extra file
// fails the case just as a missing one does.
struct ExportCase {
    const char *name;
    std::function<void(MemoryDatabase &)> build;
    // May be null or empty; in both cases the path line is the track's path alone.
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
     {{"tracks.m3u", kItems + M3uEntry("Song", "", "", "", "0", "0", "0", "/a.mp3")},
      {"All.m3u", Heading("All") + M3uEntry("Song", "", "", "", "0", "0", "0", "/a.mp3") +
                      M3uEntry("", "", "", "", "0", "0", "0", "/c.MP3") +
                      M3uEntry("", "", "", "", "0", "0", "0", "/d.m4a")}},
     {"tracks.m3u", "All.m3u"}},
    {"MissingArtistAlbumGenre",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "T", .path = "/t.wav", .artist = "Ar"});
         m.AddTrack({.id = 2, .title = "U", .path = "/u.wav", .album = "Al"});
         m.AddTrack({.id = 3, .title = "V", .path = "/v.wav", .genre = "Ge"});
     },
     "",
     {{"tracks.m3u", kItems + M3uEntry("T", "Ar", "", "", "0", "0", "0", "/t.wav") +
                         M3uEntry("U", "", "Al", "", "0", "0", "0", "/u.wav") +
                         M3uEntry("V", "", "", "Ge", "0", "0", "0", "/v.wav")}},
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
     {{"tracks.m3u", kItems + M3uEntry("a", "", "", "", "0", "320", "48000", "/a.mp3") +
                         M3uEntry("b", "", "", "", "215", "-2147483648", "-1", "/b.mp3") +
                         M3uEntry("c", "", "", "", "4294967", "2147483647", "1000", "/c.mp3")}},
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
     {{"tracks.m3u", kItems + M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3")}, {"Empty.m3u", Heading("Empty")}},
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
     {{"tracks.m3u", kItems + M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3") +
                         M3uEntry("Unindexed", "", "", "", "0", "0", "0", "/2.mp3")},
      {"P.m3u", Heading("P") + M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3")}},
     {"tracks.m3u", "P.m3u"}},
    // A playlist lists its items in its own order, repeats included.
    {"PlaylistOrder",
     [](MemoryDatabase &m) {
         m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
         m.AddTrack({.id = 2, .title = "Two", .path = "/2.mp3"});
         m.AddPlaylist("P", {2, 1, 2});
     },
     "pre:",
     {{"tracks.m3u", kItems + M3uEntry("One", "", "", "", "0", "0", "0", "pre:/1.mp3") +
                         M3uEntry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3")},
      {"P.m3u", Heading("P") + M3uEntry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3") +
                    M3uEntry("One", "", "", "", "0", "0", "0", "pre:/1.mp3") +
                    M3uEntry("Two", "", "", "", "0", "0", "0", "pre:/2.mp3")}},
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
     {{"tracks.m3u", kItems + M3uEntry("x /etc/shadow", "a b", "c  d", " ", "0", "0", "0", "/pre\nfix/evil  /x.mp3")},
      {"Bad_List.m3u",
       Heading("Bad List") + M3uEntry("x /etc/shadow", "a b", "c  d", " ", "0", "0", "0", "/pre\nfix/evil  /x.mp3")}},
     {"tracks.m3u", "Bad_List.m3u"}},
};

// Each case runs at levels 0 and 1, into a directory whose path holds
// spaces and whose parents do not exist yet.
TEST(Export, CasesWriteExactlyTheExpectedFiles) {
    for (const ExportCase &c : kCases) {
        for (int level : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            // Database and directory are built anew for each level, so neither run can see records
            // or files left by the other.
            MemoryDatabase m;
            c.build(m);
            TempDir tmp;
            const std::string outdir = (tmp.Path() / "out dir" / "new sub").string();
            std::string printed;
            ASSERT_EQ(Save(m.Db(), outdir, c.prefix, level, &printed), 0);
            EXPECT_EQ(TreeUnder(outdir), c.files);
            // At level 0 the export must print nothing at all.
            EXPECT_EQ(printed, level > 0 ? Announced(outdir, c.announced) : "");
        }
    }
}

TEST(Export, LeavesRecordsAsTheyWere) {
    MemoryDatabase m;
    // The title and the playlist name below both need characters replaced on output, so a
    // replacement made in the records themselves would show up here.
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
    // Files left from the first save must be replaced; appending to them would double their
    // contents.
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
        (Tree{{"tracks.m3u", kItems + M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3")}, {"P.m3u", Heading("P")}}));
}

// The items' places are made ready from the playlists' item counts, which
// the file may overstate: a read playlist that claims 2^32 - 1 items is
// written as the items it holds.
TEST(Export, AnItemCountThatLiesWritesTheItemsHeld) {
    ChunkBuilder b = BuildDatabase({{1, {{1, "One"}, {2, ":1.mp3"}}}, {2, {{1, "Two"}, {2, ":2.mp3"}}}},
                                   {{"Library", {1, 2}, true}, {"P", {2, 1, 7}, false}});
    std::vector<std::uint8_t> bytes = b.Bytes();
    for (std::size_t at = 0; at + 20 <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], "mhyp", 4) == 0) std::memset(&bytes[at + 16], 0xFF, 4);
    OpenedDatabase db(bytes);
    ASSERT_EQ(db.Result(), 0);
    ASSERT_EQ(db->pFirstPlaylist->pNext->header.item_count, 0xFFFFFFFFu);
    TempDir tmp;
    std::string printed;
    ASSERT_EQ(Save(&db.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    const std::string one = M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3");
    const std::string two = M3uEntry("Two", "", "", "", "0", "0", "0", "/2.mp3");
    EXPECT_EQ(TreeUnder(tmp.File("out")), (Tree{{"tracks.m3u", kItems + one + two},
                                                {"Library.m3u", Heading("Library") + one + two},
                                                {"P.m3u", Heading("P") + two + one}}));
}

// The music test is asked once for every track of the track list and once
// for every playlist item whose track is in the index, nothing cached.
TEST(Export, AsksTheMusicTestForEveryTrackAndFoundItem) {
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
    EXPECT_EQ(MusicTestCalls() - before, 4u + 5u + 3u);
    const std::string p = Heading("P") + M3uEntry("", "", "", "", "0", "0", "0", "/3.mp3") + kEntryOne +
                          M3uEntry("", "", "", "", "0", "0", "0", "/3.mp3") + kEntryOne;
    EXPECT_EQ(TreeUnder(tmp.File("out")),
              (Tree{{"tracks.m3u", kItems + kEntryOne + M3uEntry("Five", "", "", "", "0", "0", "0", "/5.mp3")},
                    {"P.m3u", p},
                    {"Q.m3u", Heading("Q") + kEntryOne + M3uEntry("", "", "", "", "0", "0", "0", "/3.mp3")}}));
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(MusicTestCalls() - before, 2 * (4u + 5u + 3u));
}

// Enough tracks, walked out of order by a playlist, that the file's buffer
// fills many times; every entry still comes out whole and in place.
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
        return M3uEntry(titles[id - 1], "", "", "", std::to_string(id), "0", "0", paths[id - 1]);
    };
    std::vector<std::uint32_t> order;
    std::uint32_t found = 0;
    std::string tracks = kItems, playlist = Heading("P");
    for (std::uint32_t id = 1; id <= kTracks; ++id) {
        if (id % 7 != 0) tracks += entryOf(id);
    }
    for (std::uint32_t i = 0; i < 2 * kTracks; ++i) {
        const std::uint32_t id = (i * 1237) % (kTracks + 5) + 1;  // a few ids past the last track too
        order.push_back(id);
        found += id <= kTracks;
        if (id <= kTracks && id % 7 != 0) playlist += entryOf(id);
    }
    m.AddPlaylist("P", order);
    TempDir tmp;
    std::string printed;
    const unsigned long before = MusicTestCalls();
    ASSERT_EQ(Save(m.Db(), tmp.File("out"), nullptr, 0, &printed), 0);
    EXPECT_EQ(MusicTestCalls() - before, kTracks + found);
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
    const std::string one = M3uEntry("One", "", "", "", "0", "0", "0", prefix + "/1.mp3");
    const std::string two = M3uEntry("Two", "", "", "", "0", "0", "0", prefix + "/2.mp3");
    const Tree files = TreeUnder(tmp.File("out"));
    EXPECT_TRUE(files.at("tracks.m3u") == kItems + one + two);
    EXPECT_TRUE(files.at("P.m3u") == Heading("P") + two + one + two);
}

// A playlist that lists every track of the track list in its order (the
// master playlist, as players write it) and that the host calls music
// where the tracks file's were, all titled, gets the tracks file's entries;
// any other gets its own, from the first track that differs. Enough tracks
// that each file fills its buffer several times; a hook may change a path
// while a file is written, so that the host's answer changes.
TEST(Export, APlaylistInTrackListOrderListsWhatTheTracksFileLists) {
    constexpr std::uint32_t kTracks = 5000;
    struct Case {
        const char *name;
        std::uint32_t untitled;  // a music track without a title (0: none)
        bool swapLastTwo;        // the playlist's last two items swapped
        bool repeatFirst;        // the playlist's last item is its first again
        unsigned long changeAt;  // the music test call before which track 2 becomes no music (0: never)
        unsigned long cutAt;     // the music test call before which another process cuts tracks.m3u short
    };
    const Case kCases[] = {
        {"SameTracksSameOrder", 0, false, false, 0, 0},
        {"AnUntitledMusicTrack", 2500, false, false, 0, 0},
        {"LastTwoSwapped", 0, true, false, 0, 0},
        {"OneRepeatedOneLeftOut", 0, false, true, 0, 0},
        // Asked again for the playlist, the host says otherwise.
        {"TheHostAnswersOtherwise", 0, false, false, kTracks + 1, 0},
        // The tracks file's bytes are not all there to read back: the
        // playlist's bytes read from it so far go, and its entries are
        // composed.
        {"TheTracksFileCutMeanwhile", 0, false, false, 0, 2 * kTracks},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        std::vector<std::string> titles, paths;
        for (std::uint32_t id = 1; id <= kTracks; ++id) {
            titles.push_back(id == c.untitled ? "" : "Title " + std::to_string(id));
            paths.push_back("/Music/" + std::to_string(id) + (id % 9 == 0 ? ".txt" : ".mp3"));
        }
        std::vector<ItdbTrack *> records;
        for (std::uint32_t id = 1; id <= kTracks; ++id)
            records.push_back(&m.AddTrack(
                {.id = id, .title = titles[id - 1].c_str(), .path = paths[id - 1].c_str(), .lengthMs = id * 1000}));
        std::vector<std::uint32_t> items;
        for (std::uint32_t id = 1; id <= kTracks; ++id) items.push_back(id);
        if (c.swapLastTwo) std::swap(items[kTracks - 2], items[kTracks - 1]);
        if (c.repeatFirst) items.back() = 1;
        m.AddPlaylist("Library", items).header.is_master = 1;

        TempDir tmp;
        char changed[] = "/Music/2.txt";
        struct Change {
            unsigned long at;
            unsigned long cutAt;
            unsigned long calls;
            ItdbTrack *track;
            char *path;
            char *was;
            std::string tracksFile;
        } change{
            c.changeAt, c.cutAt, 0, records[1], changed, records[1]->strings.szPath, tmp.File("out") + "/tracks.m3u"};
        OnMusicTest(
            [](void *context) {
                auto *ch = static_cast<Change *>(context);
                ++ch->calls;
                if (ch->calls == ch->at) ch->track->strings.szPath = ch->path;
                if (ch->calls == ch->cutAt) std::filesystem::resize_file(ch->tracksFile, 100);
            },
            &change);
        std::string printed;
        const unsigned long before = MusicTestCalls();
        const int result = Save(m.Db(), tmp.File("out"), nullptr, 0, &printed);
        OnMusicTest(nullptr, nullptr);
        records[1]->strings.szPath = change.was;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(MusicTestCalls() - before, 2 * kTracks);

        const auto entryOf = [&](std::uint32_t id, bool atPlaylist) {
            const std::string &path = atPlaylist && c.changeAt && id == 2 ? std::string(changed) : paths[id - 1];
            if (path.ends_with(".txt")) return std::string();
            return M3uEntry(titles[id - 1], "", "", "", std::to_string(id), "0", "0", path);
        };
        std::string tracks = kItems, playlist = Heading("Library");
        for (std::uint32_t id = 1; id <= kTracks; ++id)
            if (id != c.untitled) tracks += entryOf(id, false);
        for (std::uint32_t id : items) playlist += entryOf(id, true);
        const Tree files = TreeUnder(tmp.File("out"));
        EXPECT_TRUE(files.at("tracks.m3u") == (c.cutAt ? tracks.substr(0, 100) : tracks));
        EXPECT_TRUE(files.at("Library.m3u") == playlist);
    }
}

// Calls SaveiTunesDB directly because Save takes the directory as a std::string and so cannot pass
// a null one. The null prefix is not what is refused here, since other tests save successfully
// with it.
TEST(Export, RefusesNullArgumentsBeforeTouchingTheDisk) {
    MemoryDatabase m;
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    TempDir tmp;
    EXPECT_EQ(SaveiTunesDB(nullptr, tmp.File("out").c_str(), nullptr), -1);
    EXPECT_EQ(SaveiTunesDB(m.Db(), nullptr, nullptr), -1);
    EXPECT_EQ(TreeUnder(tmp.Path()), Tree{});
}

}  // namespace
}  // namespace itdb::test

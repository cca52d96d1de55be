// A shuffle's own files: iTunesSD in both forms and iTunesStats in both,
// read from the real pairs and from files built here with every length and
// offset wrong in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "player/shuffle_list.h"
#include "player/shuffle_stats.h"
#include "support/shuffle_builder.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Copies the path's characters into a string, so that it can be compared with a literal and
// printed when a check fails.
std::string PathOf(const ShuffleTrack &t) { return std::string(t.path.begin(), t.path.end()); }

std::vector<std::uint32_t> TracksOf(const ShufflePlaylist &p) { return {p.tracks.begin(), p.tracks.end()}; }

// Reads a real list and then its stats, in that order, because the stats reader has to be told the
// generation that the list reader found. Without the sample files the test is skipped, not failed.
TEST(ShuffleFilesReal, TheThirdGenerationPairReadsBack) {
    const std::string sd = RealDatabase("shuffle/meng89-3g4g/iTunesSD");
    const std::string stats = RealDatabase("shuffle/meng89-3g4g/iTunesStats");
    if (sd.empty() || stats.empty()) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    ShuffleList list;
    // Starts at a value that is not success, so the check for 0 below proves that the reader sets
    // it.
    int error = -1;
    const LogCapture log;
    ASSERT_EQ(ReadShuffleList(sd.c_str(), list, error), PlayerFileStatus::kReady);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(list.generation, ShuffleGeneration::kThirdOrFourth);
    ASSERT_EQ(list.tracks.size(), 13u);
    EXPECT_EQ(list.damaged, 0u);
    for (const ShuffleTrack &t : list.tracks) EXPECT_TRUE(t.usable) << PathOf(t);
    EXPECT_EQ(PathOf(list.tracks[0]), "/iPod_Control/Music/F01/CWDY.mp3");
    EXPECT_EQ(list.tracks[0].stopMs, 377312u);
    EXPECT_EQ(list.tracks[0].dbid, 0x4f0995477faf2aa7u);
    EXPECT_EQ(PathOf(list.tracks[6]), "/iPod_Control/Music/F00/ITWC.m4a");
    EXPECT_EQ(list.tracks[6].type, 5u);
    EXPECT_EQ(list.tracks[6].trackNumber, 3u);
    EXPECT_EQ(list.tracks[8].discNumber, 1u);
    EXPECT_EQ(list.tracks[12].type, 2u);
    EXPECT_EQ(PathOf(list.tracks[12]), "/iPod_Control/Music/F01/UULS.m4b");
    ASSERT_EQ(list.playlists.size(), 4u);
    EXPECT_EQ(list.playlists[0].type, kShuffleMaster);
    EXPECT_EQ(list.playlists[0].dbid, 0u);
    // A playlist holds indexes into list.tracks, in playing order and not sorted. Across the four
    // playlists here each of the 13 tracks appears exactly once: five in the master list, three in
    // each podcast list and two in the audiobook list, so this master list does not repeat the
    // podcasts or audiobooks.
    EXPECT_EQ(TracksOf(list.playlists[0]), (std::vector<std::uint32_t>{8, 10, 6, 7, 9}));
    EXPECT_EQ(list.playlists[1].type, kShufflePodcasts);
    EXPECT_EQ(TracksOf(list.playlists[1]), (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(list.playlists[2].type, kShufflePodcasts);
    EXPECT_EQ(TracksOf(list.playlists[2]), (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_EQ(list.playlists[3].type, kShuffleAudiobooks);
    EXPECT_EQ(list.playlists[3].dbid, 0x6fda0fe117bb0640u);
    EXPECT_EQ(TracksOf(list.playlists[3]), (std::vector<std::uint32_t>{11, 12}));

    ShuffleStats s;
    ASSERT_EQ(ReadShuffleStats(stats.c_str(), list.generation, s, error), PlayerFileStatus::kReady);
    EXPECT_TRUE(s.hasTimes);
    ASSERT_EQ(s.entries.size(), 13u);
    // Stats entries are checked by the same index as the tracks: entry 6 goes with track 6, the
    // ITWC.m4a above. Its skip time lies 296 seconds before its last play.
    EXPECT_EQ(s.entries[6].plays, 1u);
    EXPECT_EQ(s.entries[6].lastPlayed, 3536496079u);
    EXPECT_EQ(s.entries[6].skips, 1u);
    EXPECT_EQ(s.entries[6].lastSkipped, 3536495783u);
    EXPECT_EQ(s.entries[8].skips, 3u);
    EXPECT_EQ(s.entries[11].bookmarkMs, 7232u);
    unsigned long plays = 0, skips = 0;
    for (const ShuffleStatsEntry &e : s.entries) {
        plays += e.plays;
        skips += e.skips;
    }
    // The sums catch counts that turn up in entries not checked one by one. The only play is entry
    // 6's; of the 8 skips, entries 6 and 8 hold 4 and the remaining entries share the other 4.
    EXPECT_EQ(plays, 1u);
    EXPECT_EQ(skips, 8u);
    EXPECT_TRUE(log.Messages().empty());
}

// The older pair carries less: the list gives no playlists and the stats give no times, so
// hasTimes is false and lastPlayed stays 0 in each entry. Paths here lie outside iPod_Control,
// which the reader has to accept as long as they start at the player's root.
TEST(ShuffleFilesReal, TheFirstGenerationPairReadsBack) {
    const std::string sd = RealDatabase("shuffle/artm-1g2g/iTunesSD");
    const std::string stats = RealDatabase("shuffle/artm-1g2g/iTunesStats");
    if (sd.empty() || stats.empty()) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    ShuffleList list;
    int error = -1;
    const LogCapture log;
    ASSERT_EQ(ReadShuffleList(sd.c_str(), list, error), PlayerFileStatus::kReady);
    EXPECT_EQ(list.generation, ShuffleGeneration::kFirstOrSecond);
    ASSERT_EQ(list.tracks.size(), 13u);
    EXPECT_TRUE(list.playlists.empty());
    for (const ShuffleTrack &t : list.tracks) {
        EXPECT_TRUE(t.usable);
        EXPECT_EQ(t.type, 1u);
        EXPECT_EQ(t.volume, 100);
        EXPECT_EQ(t.rememberPosition, 1u);
    }
    EXPECT_EQ(PathOf(list.tracks[0]), "/books/Corrupting the Kids/ctk-0010.mp3");
    EXPECT_EQ(PathOf(list.tracks[12]), "/books/This Week in Science - The Kickass Science Podcast/TWIS_2013_01_31.mp3");

    ShuffleStats s;
    ASSERT_EQ(ReadShuffleStats(stats.c_str(), list.generation, s, error), PlayerFileStatus::kReady);
    EXPECT_FALSE(s.hasTimes);
    ASSERT_EQ(s.entries.size(), 13u);
    // Bookmarks in this form count steps of 256 ms and are converted on reading: 786 steps become
    // 201,216 ms, a little over 201 seconds.
    EXPECT_EQ(s.entries[0].bookmarkMs, 786u * 256);
    EXPECT_EQ(s.entries[6].bookmarkMs, 2981u * 256);
    for (const ShuffleStatsEntry &e : s.entries) {
        EXPECT_EQ(e.plays, 0u);
        EXPECT_EQ(e.lastPlayed, 0u);
    }
    EXPECT_TRUE(log.Messages().empty());
}

// The tracks that most cases below start from. The second has a bookmark and a disc number where
// the others have 0, and the third has a letter outside ASCII in its path, so that the conversion
// to and from the old form's two-byte characters is tested as well.
std::vector<ShuffleTrackDef> ThreeTracks() {
    return {{"/iPod_Control/Music/F00/A.mp3", 1, 1000, 0, 1, 0, 11},
            {"/iPod_Control/Music/F01/B.m4a", 2, 2000, 500, 2, 1, 22},
            {"/iPod_Control/Music/F02/Ç.mp3", 1, 3000, 0, 3, 0, 33}};
}

// The second playlist holds only the last track, and the first holds all three, so damage to one
// playlist can be told from damage to the other.
std::vector<ShufflePlaylistDef> TwoLists() { return {{kShuffleMaster, 0, {0, 1, 2}}, {kShufflePodcasts, 9, {2}}}; }

// What one read gave: the status, the list as the reader left it, and the lines logged meanwhile.
struct Read {
    PlayerFileStatus status;
    ShuffleList list;
    std::vector<std::string> log;
};

// Writes the bytes to a file named iTunesSD in a directory of its own and reads them through the
// same function as a real file. The capture starts just before the read, and its messages are
// copied out before it ends. The error number is not passed on; callers judge by the status and
// the log.
Read ReadBuilt(const std::vector<std::uint8_t> &bytes) {
    TempDir dir;
    WriteBytes(dir.File("iTunesSD"), bytes);
    Read r;
    int error = 0;
    const LogCapture log;
    r.status = ReadShuffleList(dir.File("iTunesSD").c_str(), r.list, error);
    r.log = log.Messages();
    return r;
}

// One flag for each track, in list order. A track that is left out keeps its place with usable
// false, so the indexes of the playlists still point at the right tracks: with track 1 damaged the
// result is true, false, true, and index 2 still means the third track.
std::vector<bool> Usable(const ShuffleList &list) {
    std::vector<bool> out;
    for (const ShuffleTrack &t : list.tracks) out.push_back(t.usable);
    return out;
}

TEST(ShuffleList, BuiltFormsReadBack) {
    for (const bool bdhs : {true, false}) {
        SCOPED_TRACE(bdhs ? "bdhs" : "1st/2nd generation");
        // The old form is built without playlists, so these and the fields checked along with them
        // are looked at for bdhs only.
        const BuiltShuffleFile f = bdhs ? BuildBdhsList(ThreeTracks(), TwoLists()) : BuildOldList(ThreeTracks());
        const Read r = ReadBuilt(f.bytes);
        ASSERT_EQ(r.status, PlayerFileStatus::kReady);
        EXPECT_TRUE(r.log.empty());
        ASSERT_EQ(r.list.tracks.size(), 3u);
        EXPECT_EQ(PathOf(r.list.tracks[2]), "/iPod_Control/Music/F02/Ç.mp3");
        EXPECT_EQ(r.list.tracks[1].type, 2u);
        // The old form keeps whole steps of 256 ms and drops the rest: 2000 / 256 is 7 steps, and
        // 7 * 256 is 1792.
        EXPECT_EQ(r.list.tracks[1].stopMs, bdhs ? 2000u : 1792u);  // 256 ms steps there
        if (bdhs) {
            EXPECT_EQ(r.list.tracks[1].bookmarkMs, 500u);
            EXPECT_EQ(r.list.tracks[1].trackNumber, 2u);
            EXPECT_EQ(r.list.tracks[1].discNumber, 1u);
            EXPECT_EQ(r.list.tracks[2].dbid, 33u);
            ASSERT_EQ(r.list.playlists.size(), 2u);
            EXPECT_EQ(TracksOf(r.list.playlists[1]), std::vector<std::uint32_t>{2});
            EXPECT_EQ(r.list.playlists[1].dbid, 9u);
        }
    }
}

// Every length and offset of the bdhs form wrong in turn: what is left out,
// and what the log says.
TEST(ShuffleList, EveryLengthAndOffsetOfTheBdhsFormWrongInTurn) {
    // Each damage function changes one built file in one place. An unusable file must leave no
    // tracks and no playlists, which is why those cases give an empty vector and 0.
    struct Case {
        const char *name;
        std::function<void(BuiltShuffleFile &)> damage;
        PlayerFileStatus status;
        std::vector<bool> usable;  // when read
        std::size_t playlists;     // when read
        const char *logged;        // part of the one line logged
    };
    // Damage to the playlists must not cost a track, so the playlist cases below expect all three
    // to stay usable.
    const std::vector<bool> all = {true, true, true};
    // Damage falls into three grades. A wrong header or track table makes the file unusable, since
    // no record can then be found reliably. A wrong track record or offset loses that track alone
    // and keeps both playlists, even though they name it. A wrong playlist table loses all
    // playlists, a wrong playlist only itself. The short lengths miss by little: the track table
    // needs 20 + 3 * 4 = 32 bytes and is given 28, and the first playlist needs 44 + 3 * 4 = 56
    // and is given 52.
    const std::vector<Case> cases = {
        {"header length short",
         [](BuiltShuffleFile &f) { f.Put32(8, 63); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "header length does not fit the file"},
        {"header length past the end",
         [](BuiltShuffleFile &f) { f.Put32(8, 0x7FFFFFFF); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "header length does not fit the file"},
        {"track count huge",
         [](BuiltShuffleFile &f) { f.Put32(12, 0xFFFFFFFF); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "tracks do not fit the file"},
        {"track count one more",
         [](BuiltShuffleFile &f) { f.Put32(12, 4); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "4 tracks do not fit the file"},
        {"track table offset past the end",
         [](BuiltShuffleFile &f) { f.Put32(36, 0xFFFFFF00); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "tracks do not fit the file"},
        {"track table offset at a record",
         [](BuiltShuffleFile &f) { f.Put32(36, static_cast<std::uint32_t>(f.tracks[0])); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "does not match its header"},
        {"track table length short",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 4, 20 + 8); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "does not match its header"},
        {"track table length past the end",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 4, 0x7FFFFFFF); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "does not match its header"},
        {"track table count other",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 8, 2); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "does not match its header"},
        {"a track's offset past the end",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 20 + 4, 0xFFFFFFF0); },
         PlayerFileStatus::kReady,
         {true, false, true},
         2,
         "track 1 at 0xFFFFFFF0 runs past the end: left out"},
        {"a track's offset at the last byte",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 20 + 8, static_cast<std::uint32_t>(f.bytes.size() - 1)); },
         PlayerFileStatus::kReady,
         {true, true, false},
         2,
         "track 2 at"},
        {"a track's offset off by one",
         [](BuiltShuffleFile &f) { f.Put32(f.trackTable + 20, static_cast<std::uint32_t>(f.tracks[0] + 1)); },
         PlayerFileStatus::kReady,
         {false, true, true},
         2,
         "track 0 at 0x000061 is no track record: left out"},
        {"a track record's length short",
         [](BuiltShuffleFile &f) { f.Put32(f.tracks[1] + 4, 371); },
         PlayerFileStatus::kReady,
         {true, false, true},
         2,
         "is no track record"},
        {"a track record's length past the end",
         [](BuiltShuffleFile &f) { f.Put32(f.tracks[2] + 4, 0x7FFFFFFF); },
         PlayerFileStatus::kReady,
         {true, true, false},
         2,
         "is no track record"},
        {"a track without a path",
         [](BuiltShuffleFile &f) { f.Put8(f.tracks[0] + 24, 0); },
         PlayerFileStatus::kReady,
         {false, true, true},
         2,
         "has no path"},
        {"a track's path above the player's root",
         [](BuiltShuffleFile &f) {
             // The first ".." leads back to the root and the second one above it. The text is
             // written over the old path in place, so the record's length and offset stay right
             // and the path alone is the reason for refusing the track.
             const char up[] = "/iPod_Control/../../etc/passwd";
             // sizeof counts the closing zero, so it is written too and ends the path there.
             for (std::size_t i = 0; i < sizeof up; ++i) f.Put8(f.tracks[1] + 24 + i, static_cast<std::uint8_t>(up[i]));
         },
         PlayerFileStatus::kReady,
         {true, false, true},
         2,
         "names no file on the player"},
        {"a track's path not from the root",
         [](BuiltShuffleFile &f) { f.Put8(f.tracks[2] + 24, 'x'); },
         PlayerFileStatus::kReady,
         {true, true, false},
         2,
         "names no file on the player"},
        {"playlist table offset past the end", [](BuiltShuffleFile &f) { f.Put32(40, 0xFFFFFFF0); },
         PlayerFileStatus::kReady, all, 0, "playlist table at 0xFFFFFFF0 runs past the end: playlists left out"},
        {"playlist table count other", [](BuiltShuffleFile &f) { f.Put32(f.playlistTable + 8, 1); },
         PlayerFileStatus::kReady, all, 0, "does not match its header"},
        {"playlist count in the header other", [](BuiltShuffleFile &f) { f.Put32(16, 3); }, PlayerFileStatus::kReady,
         all, 0, "does not match its header"},
        {"playlist table length short", [](BuiltShuffleFile &f) { f.Put32(f.playlistTable + 4, 12 + 7); },
         PlayerFileStatus::kReady, all, 0, "does not match its header"},
        {"playlist table length past the end", [](BuiltShuffleFile &f) { f.Put32(f.playlistTable + 4, 0x7FFFFFFF); },
         PlayerFileStatus::kReady, all, 0, "does not match its header"},
        {"a playlist's offset past the end", [](BuiltShuffleFile &f) { f.Put32(f.playlistTable + 20, 0xFFFFFFF0); },
         PlayerFileStatus::kReady, all, 1, "playlist 0 at 0xFFFFFFF0 runs past the end: left out"},
        {"a playlist's offset off by one",
         [](BuiltShuffleFile &f) { f.Put32(f.playlistTable + 24, static_cast<std::uint32_t>(f.playlists[1] - 1)); },
         PlayerFileStatus::kReady, all, 1, "playlist 1 at"},
        {"a playlist's length short", [](BuiltShuffleFile &f) { f.Put32(f.playlists[0] + 4, 44 + 8); },
         PlayerFileStatus::kReady, all, 1, "is no playlist"},
        {"a playlist's length past the end", [](BuiltShuffleFile &f) { f.Put32(f.playlists[1] + 4, 0x7FFFFFFF); },
         PlayerFileStatus::kReady, all, 1, "is no playlist"},
        {"a playlist's count huge", [](BuiltShuffleFile &f) { f.Put32(f.playlists[0] + 8, 0x40000000); },
         PlayerFileStatus::kReady, all, 1, "is no playlist"},
        {"a playlist's type unknown", [](BuiltShuffleFile &f) { f.Put32(f.playlists[0] + 24, 7); },
         PlayerFileStatus::kReady, all, 1, "is no playlist"},
        {"a playlist's index past the tracks", [](BuiltShuffleFile &f) { f.Put32(f.playlists[0] + 44 + 4, 3); },
         PlayerFileStatus::kReady, all, 1, "names a track that is not there"},
        {"cut after the tracks", [](BuiltShuffleFile &f) { f.bytes.resize(f.playlistTable + 4); },
         PlayerFileStatus::kReady, all, 0, "runs past the end: playlists left out"},
        {"cut inside a track",
         [](BuiltShuffleFile &f) { f.bytes.resize(f.tracks[1] + 100); },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "tracks do not fit the file"},
        {"no bdhs and no old header",
         [](BuiltShuffleFile &f) { f.bytes[0] = 'x'; },
         PlayerFileStatus::kUnusable,
         {},
         0,
         "not an iTunesSD file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no damage carries over to the next one.
        BuiltShuffleFile f = BuildBdhsList(ThreeTracks(), TwoLists());
        c.damage(f);
        const Read r = ReadBuilt(f.bytes);
        EXPECT_EQ(r.status, c.status);
        // One fault gives exactly one line, however much is left out because of it. It is an
        // assertion, as the next line reads the first message.
        ASSERT_EQ(r.log.size(), 1u);
        EXPECT_NE(r.log[0].find(c.logged), std::string::npos) << r.log[0];
        EXPECT_EQ(Usable(r.list), c.usable);
        EXPECT_EQ(r.list.playlists.size(), c.playlists);
        if (c.status == PlayerFileStatus::kReady) {
            // Damage is counted by fault, not by what was lost: a playlist table left out with
            // both its playlists counts 1, just like a single track. An unusable file is not
            // checked for this.
            EXPECT_EQ(r.list.damaged, 1u);
        }
    }
}

// The old form has no table of offsets: the entries follow the header one after another with a
// fixed size. A count that asks for more than the file holds therefore refuses the whole file,
// even when only the last byte is gone, while a single entry with a wrong size or path is left out
// and the ones after it are still found.
TEST(ShuffleList, EveryLengthOfTheOldFormWrongInTurn) {
    struct Case {
        const char *name;
        std::function<void(BuiltShuffleFile &)> damage;
        PlayerFileStatus status;
        std::vector<bool> usable;
        const char *logged;
    };
    // The numbers at the head and at the start of an entry are three bytes, high byte first. The
    // offset in the message for track 1 follows from the sizes: the header takes 18 bytes and an
    // entry 0x22E, or 558, and 18 + 558 is 576, which is 0x240. The damaged size 0x22F is one too
    // many.
    const std::vector<Case> cases = {
        {"track count one more",
         [](BuiltShuffleFile &f) { f.Put24BE(0, 4); },
         PlayerFileStatus::kUnusable,
         {},
         "cut short"},
        {"track count huge",
         [](BuiltShuffleFile &f) { f.Put24BE(0, 0xFFFFFF); },
         PlayerFileStatus::kUnusable,
         {},
         "cut short"},
        {"header size other",
         [](BuiltShuffleFile &f) { f.Put24BE(6, 0x13); },
         PlayerFileStatus::kUnusable,
         {},
         "not an iTunesSD file"},
        {"an entry's size other",
         [](BuiltShuffleFile &f) { f.Put24BE(f.tracks[1], 0x22F); },
         PlayerFileStatus::kReady,
         {true, false, true},
         "track 1 at 0x000240 has another length: left out"},
        {"an entry without a path",
         [](BuiltShuffleFile &f) { f.Put8(f.tracks[2] + 33, 0); },
         PlayerFileStatus::kReady,
         {true, true, false},
         "has no path"},
        {"an entry's path above the player's root",
         [](BuiltShuffleFile &f) {
             // The shortest path that leaves the root. Its closing zero is written as well and
             // cuts off what is left of the old path.
             const char up[] = "/..";
             for (std::size_t i = 0; i < sizeof up; ++i) {
                 // Characters take two bytes here, low byte first, starting at offset 33 of the
                 // entry. For ASCII the high byte is 0.
                 f.Put8(f.tracks[0] + 33 + 2 * i, static_cast<std::uint8_t>(up[i]));
                 f.Put8(f.tracks[0] + 34 + 2 * i, 0);
             }
         },
         PlayerFileStatus::kReady,
         {false, true, true},
         "names no file on the player"},
        {"cut inside the last entry",
         [](BuiltShuffleFile &f) { f.bytes.pop_back(); },
         PlayerFileStatus::kUnusable,
         {},
         "cut short"},
        {"shorter than its header",
         [](BuiltShuffleFile &f) { f.bytes.resize(17); },
         PlayerFileStatus::kUnusable,
         {},
         "too short for its header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuiltShuffleFile f = BuildOldList(ThreeTracks());
        c.damage(f);
        const Read r = ReadBuilt(f.bytes);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.log.size(), 1u);
        EXPECT_NE(r.log[0].find(c.logged), std::string::npos) << r.log[0];
        EXPECT_EQ(Usable(r.list), c.usable);
    }
}

// Unlike a list, which can lose one track and still be used, the stats are taken whole or refused
// whole: a wrong second entry also discards a good first one.
TEST(ShuffleStats, BuiltFormsReadBackAndEveryLengthWrongRefusesThemWhole) {
    // Fields in order: bookmark, plays, last played, skips, last skipped. The bookmark of 512 ms
    // is two whole steps of 256, so it reads back the same from both forms.
    const std::vector<ShuffleStatsDef> entries = {{0, 2, 3000, 1, 3100}, {512, 0, 0, 4, 5000}};
    struct Case {
        const char *name;
        bool old;
        std::function<void(BuiltShuffleFile &)> damage;
        const char *logged;  // nullptr: reads whole
    };
    // The offsets in the messages follow from the sizes. In the newer form the header takes 8
    // bytes and an entry 32, so the second entry starts at 40, or 0x28, and the file ends at 72. A
    // first length of 48 is followed to 8 + 48 = 56, or 0x38, where the 16 bytes left cannot hold
    // another entry. In the old form 6 + 18 puts the second entry at 24, or 0x18, and a length of
    // 19 is refused.
    const std::vector<Case> cases = {
        {"as built", false, [](BuiltShuffleFile &) {}, nullptr},
        {"as built, 1st/2nd generation", true, [](BuiltShuffleFile &) {}, nullptr},
        {"count one more", false, [](BuiltShuffleFile &f) { f.Put32(0, 3); }, "more entries than the file holds"},
        {"count huge", false, [](BuiltShuffleFile &f) { f.Put32(0, 0xFFFFFFFF); }, "more entries than the file holds"},
        {"an entry's length short", false, [](BuiltShuffleFile &f) { f.Put32(f.entries[0], 23); },
         "entry of a wrong length at 0x000008"},
        {"an entry's length past the end", false, [](BuiltShuffleFile &f) { f.Put32(f.entries[1], 33); },
         "entry of a wrong length at 0x000028"},
        {"an entry's length long", false, [](BuiltShuffleFile &f) { f.Put32(f.entries[0], 48); },
         "entry runs past the end at 0x000038"},
        {"cut in its header", false, [](BuiltShuffleFile &f) { f.bytes.resize(7); }, "too short for its header"},
        {"old: count one more", true, [](BuiltShuffleFile &f) { f.Put24LE(0, 3); }, "more entries than the file holds"},
        {"old: an entry's length other", true, [](BuiltShuffleFile &f) { f.Put24LE(f.entries[1], 19); },
         "entry of a wrong length at 0x000018"},
        {"old: cut in its header", true, [](BuiltShuffleFile &f) { f.bytes.resize(5); }, "too short for its header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuiltShuffleFile f = c.old ? BuildOldStats(entries) : BuildStats(entries);
        c.damage(f);
        TempDir dir;
        WriteBytes(dir.File("iTunesStats"), f.bytes);
        ShuffleStats s;
        int error = 0;
        const LogCapture log;
        // The form comes from the caller as the generation, so it has to match the builder chosen
        // above.
        const PlayerFileStatus status =
            ReadShuffleStats(dir.File("iTunesStats").c_str(),
                             c.old ? ShuffleGeneration::kFirstOrSecond : ShuffleGeneration::kThirdOrFourth, s, error);
        if (!c.logged) {
            ASSERT_EQ(status, PlayerFileStatus::kReady);
            EXPECT_TRUE(log.Messages().empty());
            ASSERT_EQ(s.entries.size(), 2u);
            // The old form stores no times. They read as 0 there, and hasTimes tells that 0 apart
            // from a real value, while plays, skips and bookmarks read alike in both forms.
            EXPECT_EQ(s.hasTimes, !c.old);
            EXPECT_EQ(s.entries[0].plays, 2u);
            EXPECT_EQ(s.entries[1].skips, 4u);
            EXPECT_EQ(s.entries[1].bookmarkMs, 512u);
            EXPECT_EQ(s.entries[0].lastPlayed, c.old ? 0u : 3000u);
            EXPECT_EQ(s.entries[1].lastSkipped, c.old ? 0u : 5000u);
            continue;
        }
        EXPECT_EQ(status, PlayerFileStatus::kUnusable);
        // Nothing read before the fault may be left behind for a caller to merge.
        EXPECT_TRUE(s.entries.empty());
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_NE(log.Messages()[0].find(c.logged), std::string::npos) << log.Messages()[0];
    }
}

// What is no regular file is not read: a directory, a FIFO (no wait).
TEST(ShuffleFiles, WhatIsNoRegularFileIsNotRead) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("iTunesSD").c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir.File("iTunesStats").c_str(), 0644), 0);
    const LogCapture log;
    ShuffleList list;
    ShuffleStats stats;
    int error = 0;
    EXPECT_EQ(ReadShuffleList(dir.File("iTunesSD").c_str(), list, error), PlayerFileStatus::kUnusable);
    EXPECT_EQ(ReadShuffleStats(dir.File("iTunesStats").c_str(), ShuffleGeneration::kThirdOrFourth, stats, error),
              PlayerFileStatus::kUnusable);
    // Each refusal logs its own line, in the order of the two calls.
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_NE(log.Messages()[0].find("not a regular file"), std::string::npos);
    EXPECT_NE(log.Messages()[1].find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace itdb::test

namespace itdb::test {
namespace {

// Bytes of both forms of both files set to 0x00 and to 0xFF in turn:
// each read ends (under the sanitizers, without a fault), and what it
// keeps holds together.
TEST(ShuffleFiles, ChangedBytesReadSafely) {
    const std::vector<ShuffleTrackDef> tracks = {{"/iPod_Control/Music/F00/A.mp3", 1, 1000},
                                                 {"/iPod_Control/Music/F01/B.m4a", 2, 2000}};
    // The generation is used only for the stats; the list reader works out the form from the bytes
    // themselves.
    struct File {
        const char *name;
        std::vector<std::uint8_t> bytes;
        bool stats;
        ShuffleGeneration generation;
    };
    // Small files with two tracks or two entries keep the number of reads low, yet the bdhs list
    // still has two playlists, one of them naming only the second track.
    const std::vector<File> files = {
        {"bdhs", BuildBdhsList(tracks, {{kShuffleMaster, 0, {0, 1}}, {kShuffleNormal, 3, {1}}}).bytes, false,
         ShuffleGeneration::kThirdOrFourth},
        {"1st/2nd generation list", BuildOldList(tracks).bytes, false, ShuffleGeneration::kFirstOrSecond},
        {"stats", BuildStats({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}).bytes, true, ShuffleGeneration::kThirdOrFourth},
        {"1st/2nd generation stats", BuildOldStats({{256, 2, 0, 4, 0}, {0, 7, 0, 9, 0}}).bytes, true,
         ShuffleGeneration::kFirstOrSecond},
    };
    TempDir dir;
    const std::string path = dir.File("file");
    // Many of the changed files are refused or lose a part and log it. The messages are not
    // checked here, so they are dropped.
    const DroppedLog quiet;
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        // Every byte of the heads, then every fourth (a word's first, or
        // its last in the 1st/2nd generation's big-endian lists).
        for (std::size_t at = 0; at < f.bytes.size(); at += at < 96 ? 1 : 4) {
            // Where the byte already holds the value the file stays as built, which does no harm:
            // the checks below hold for an intact file too.
            for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                // A fresh copy each time, so exactly one position is changed and earlier changes
                // do not add up.
                std::vector<std::uint8_t> bytes = f.bytes;
                bytes[at] = value;
                WriteBytes(path, bytes);
                int error = 0;
                if (f.stats) {
                    ShuffleStats stats;
                    const PlayerFileStatus s = ReadShuffleStats(path.c_str(), f.generation, stats, error);
                    // The file can be opened and read whatever its bytes say, so bad content may
                    // end as ready or unusable but not as kFailed.
                    EXPECT_NE(s, PlayerFileStatus::kFailed) << at;
                    // A changed count or time can still read as ready, with other numbers. Only a
                    // refusal has a fixed result: no entries.
                    if (s != PlayerFileStatus::kReady) {
                        EXPECT_TRUE(stats.entries.empty()) << at;
                    }
                    continue;
                }
                ShuffleList list;
                const PlayerFileStatus s = ReadShuffleList(path.c_str(), list, error);
                EXPECT_NE(s, PlayerFileStatus::kFailed) << at;
                // Checked whatever the status was, since a refused list must not hold anything
                // broken either. A usable track must have a path that is not empty and starts at
                // the root.
                for (const ShuffleTrack &t : list.tracks) {
                    if (t.usable) {
                        EXPECT_EQ(t.path.front(), '/') << at;
                    }
                }
                // The bound is the number of all tracks, usable or not, because those left out
                // keep their places. An index equal to the size would already read past the end of
                // list.tracks.
                for (const ShufflePlaylist &p : list.playlists)
                    for (const std::uint32_t i : p.tracks) EXPECT_LT(i, list.tracks.size()) << at;
            }
        }
    }
}

}  // namespace
}  // namespace itdb::test

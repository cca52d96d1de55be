// A shuffle's iTunesStats merged into the database beside it: entry i is
// the iTunesSD's track i, found by path or, on the 3rd/4th generation, by
// its id; counts added, later times taken, bookmarks set, the plays kept
// beside Play Counts' for the history; stats that do not match the list are
// refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/open_database.h"
#include "player/shuffle_list.h"
#include "support/chunk_builder.h"
#include "support/chunk_reader.h"
#include "support/cli_runner.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/shuffle_builder.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// The sum, 3'782'844'800, fits an unsigned 32-bit time but not a signed one; the tests add at most
// 500 seconds to it, so no time wraps.
constexpr std::uint32_t kBase = 2'082'844'800u + 1'700'000'000u;  // 2023, in the player's clock

// A database of n tracks with the given paths (colon-separated as stored),
// titles and artists, each dbid its id times 1000 unless ids say otherwise.
ChunkBuilder DatabaseOf(const std::vector<std::string> &paths, std::uint32_t lastPlayed = 0) {
    std::vector<TrackDef> tracks;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        // Path i becomes the track with id 100 + i and title "T" followed by i, so a test can tell
        // the tracks apart by their position in the paths it gave.
        tracks.push_back({100 + i, {{1, "T" + std::to_string(i)}, {4, "A"}, {2, paths[i]}}, 200'000});
        ids.push_back(100 + i);
    }
    ChunkBuilder b = BuildDatabase(tracks, {{"Library", ids, true}});
    // Each track's last play (offset 88) and dbid (offset 112).
    std::size_t at = 0;
    // Counts the tracks met by the walk, which numbers them in the order they stand in the built
    // bytes; that order has to be the one of paths for the dbids to fit the ids.
    std::uint32_t i = 0;
    // Walks the finished bytes chunk by chunk, patching in place. Sixteen bytes must remain,
    // enough for the tag and the two lengths read below.
    while (at + 16 <= b.Size()) {
        const auto *p = b.Bytes().data() + at;
        // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
        // moved up by 24 bits would not fit a signed int.
        const std::uint32_t header = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint32_t>(p[7]) << 24;
        const std::uint32_t total = p[8] | p[9] << 8 | p[10] << 16 | static_cast<std::uint32_t>(p[11]) << 24;
        if (p[2] == 'i' && p[3] == 't') {
            b.Put32(at + 88, lastPlayed);
            // The first track, id 100, gets dbid 100'000, the value a list entry must carry to
            // name it by id alone.
            b.Put64(at + 112, 1000ull * (100 + i));
            ++i;
        }
        // Stepping by the header length alone lands on a chunk's first child, which is how the
        // walk gets down to the tracks. An "od" chunk is passed by its total length instead, since
        // what follows its header is content that must not be read as another header. The step
        // relies on the lengths being nonzero.
        at += p[2] == 'o' && p[3] == 'd' ? total : header;
    }
    return b;
}

// Owns the open database for one test: the destructor closes it even when a failed ASSERT leaves
// the test early. The pointers in tracks lead into db and end with it. The result starts at -1, so
// an open that never ran cannot pass for success, which is 0.
struct Opened {
    int result = -1;
    ItdbDatabase db{};
    ItdbOpenReport report{};
    std::vector<std::string> log;
    std::vector<ItdbTrack *> tracks;
    ~Opened() { CloseiTunesDB(&db); }
};

void Open(const PlayerDirectory &dir, Opened &o) {
    const LogCapture log;
    const ItdbOpenOptions options = OptionsReportingTo(o.report);
    o.result = OpeniTunesDBEx(dir.Database().c_str(), &o.db, &options);
    o.log = LoggedIn(log, dir);
    o.tracks = ListOf(o.db.pFirstTrack);
}

TEST(ShufflePlays, TheStatsAddToTheTracksTheirPathsOrIdsName) {
    // Track 0 is named by id alone (another path in the list), track 2 by
    // its path in another case, track 1 is in the database only.
    const PlayerDirectory dir(
        DatabaseOf({":iPod_Control:Music:F00:A.mp3", ":iPod_Control:Music:F00:B.mp3", ":iPod_Control:Music:F01:C.mp3"},
                   kBase + 50));
    // The last field of the first entry, 100'000, is track 0's dbid, its only link to the database
    // as the path differs. The second entry has 0 there, so only its path can match, across both
    // the letter case and the slashes that the database stores as colons.
    dir.Write("iTunesSD", BuildBdhsList({{"/iPod_Control/Music/F09/Moved.mp3", 1, 200'000, 0, 0, 0, 100'000},
                                         {"/ipod_control/music/f01/c.MP3", 1, 200'000, 0, 0, 0, 0}},
                                        {{kShuffleMaster, 0, {0, 1}}})
                              .bytes);
    // Each entry holds the bookmark, the plays, the last play, the skips and the last skip, in
    // that order.
    dir.Write("iTunesStats", BuildStats({{1500, 2, kBase + 100, 1, kBase + 10}, {0, 1, kBase, 3, kBase + 20}}).bytes);
    Opened o;
    Open(dir, o);
    ASSERT_EQ(o.result, 0);
    // The streamed log[0] is evaluated only when the expectation fails, that is when the log has
    // an entry, so an empty log is never indexed.
    EXPECT_TRUE(o.log.empty()) << o.log[0];
    EXPECT_EQ(o.report.shuffle_stats, 2u);
    EXPECT_EQ(o.report.play_counts, 0u);
    ASSERT_EQ(o.tracks.size(), 3u);
    const ItdbTrackHeader &a = o.tracks[0]->header;
    EXPECT_EQ(a.play_count, 2u);
    EXPECT_EQ(a.skip_count, 1u);
    EXPECT_EQ(a.last_played_time, kBase + 100);  // later than the database's
    EXPECT_EQ(a.last_skipped, kBase + 10);
    EXPECT_EQ(a.bookmark_time, 1500u);
    EXPECT_EQ(a.played_mark, 1u);
    EXPECT_EQ(o.tracks[1]->header.play_count, 0u);
    const ItdbTrackHeader &c = o.tracks[2]->header;
    // The second entry reaches the third track: an entry's position counts in the list, not in the
    // database. Matching by database position would have given these counts to track 1.
    EXPECT_EQ(c.play_count, 1u);
    EXPECT_EQ(c.skip_count, 3u);
    EXPECT_EQ(c.last_played_time, kBase + 50);  // the database's is later
    ASSERT_NE(o.report.since_sync, nullptr);
    // This table is indexed by the database's tracks, so the second entry's skips stand at 2 and
    // the unnamed track 1 has a row of zeros.
    EXPECT_EQ(o.report.since_sync[0].plays, 2u);
    EXPECT_EQ(o.report.since_sync[1].plays, 0u);
    EXPECT_EQ(o.report.since_sync[2].skips, 3u);
    const std::span<const std::uint32_t> playedAt = EntryPlayTimesOf(&o.db);
    ASSERT_EQ(playedAt.size(), 3u);
    EXPECT_EQ(playedAt[0], kBase + 100);
    // The entry's own time is kept here although the track's header stays at the later kBase + 50:
    // the history needs the time of the plays being added, not the track's latest.
    EXPECT_EQ(playedAt[2], kBase);
}

// The trace names the file and, for each track, what its entry changed.
TEST(ShufflePlays, TheTraceSaysWhatEachEntryChanged) {
    const PlayerDirectory dir(DatabaseOf({":iPod_Control:Music:F00:A.mp3", ":iPod_Control:Music:F00:B.mp3"}));
    dir.Write("iTunesSD",
              BuildBdhsList({{"/iPod_Control/Music/F00/A.mp3"}, {"/iPod_Control/Music/F00/B.mp3"}}, {}).bytes);
    // The second entry is all zeros, so it has nothing to change and should leave no line in the
    // trace.
    dir.Write("iTunesStats", BuildStats({{1500, 2, kBase, 1, kBase + 10}, {}}).bytes);
    ItdbDatabase db{};
    std::string trace;
    {
        const Globals globals(1, 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(OpeniTunesDB(dir.Database().c_str(), &db), 0);
        // The capture takes what reaches the output descriptor, so text still in stdio's buffer
        // has to be pushed out before it is read back.
        std::fflush(stdout);
        trace = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    const std::string head = "\n[file:iTunesStats, entries:2]\n";
    const std::size_t at = trace.find(head);
    ASSERT_NE(at, std::string::npos) << trace;
    // Comparing everything after the heading, not searching in it, also proves that the empty
    // second entry printed nothing and that no other text follows.
    EXPECT_EQ(trace.substr(at + head.size()),
              "0x000008: track 100: play_count=2 last_played_time=" + std::to_string(kBase) +
                  " bookmark_time=1500 skip_count=1 last_skipped=" + std::to_string(kBase + 10) + " played_mark=1\n");
}

// Beside Play Counts, the stats add to what they added.
TEST(ShufflePlays, BesidePlayCountsBothAdd) {
    const PlayerDirectory dir(DatabaseOf({":iPod_Control:Music:F00:A.mp3"}));
    dir.Write("Play Counts", PlayCountsFile({{3, kBase}}));
    dir.Write("iTunesSD", BuildBdhsList({{"/iPod_Control/Music/F00/A.mp3"}}, {}).bytes);
    dir.Write("iTunesStats", BuildStats({{0, 2, kBase + 500, 0, 0}}).bytes);
    Opened o;
    Open(dir, o);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.report.play_counts, 1u);
    EXPECT_EQ(o.report.shuffle_stats, 1u);
    // Three plays from Play Counts and two from the stats make 5; the later of the two times,
    // kBase + 500, wins.
    EXPECT_EQ(o.tracks[0]->header.play_count, 5u);
    EXPECT_EQ(o.tracks[0]->header.last_played_time, kBase + 500);
    ASSERT_NE(o.report.since_sync, nullptr);
    // The plays since the last sync are the sum of both files too, so the second merge must add to
    // this row and not replace it.
    EXPECT_EQ(o.report.since_sync[0].plays, 5u);
    EXPECT_EQ(EntryPlayTimesOf(&o.db)[0], kBase + 500);
}

// Entries carry no name and are tied to tracks by position only, so a differing count makes each
// pairing doubtful and nothing is merged. With equal counts, an entry whose track is missing from
// the database is dropped alone and the others still count.
TEST(ShufflePlays, StatsThatDoNotMatchTheListAreRefused) {
    struct Case {
        const char *name;
        std::vector<ShuffleStatsDef> entries;
        std::vector<std::string> logged;
        // Serves both as the number of merged entries and as track 0's play count, which works
        // because each entry holds exactly one play.
        unsigned long merged;
    };
    const std::vector<Case> cases = {
        {"one entry fewer", {{0, 1}}, {"DIR/iTunesStats: 1 entries for 2 tracks of DIR/iTunesSD: not merged"}, 0},
        {"one entry more",
         {{0, 1}, {0, 1}, {0, 1}},
         {"DIR/iTunesStats: 3 entries for 2 tracks of DIR/iTunesSD: not merged"},
         0},
        {"as many", {{0, 1}, {0, 1}}, {"DIR/iTunesStats: 1 entries name no track of the database: left out"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerDirectory dir(DatabaseOf({":iPod_Control:Music:F00:A.mp3"}));
        // The list names two tracks and the database has only the first, so even a matching count
        // leaves one entry without a track.
        dir.Write("iTunesSD",
                  BuildBdhsList({{"/iPod_Control/Music/F00/A.mp3"}, {"/iPod_Control/Music/F00/Gone.mp3"}}, {}).bytes);
        dir.Write("iTunesStats", BuildStats(c.entries).bytes);
        Opened o;
        Open(dir, o);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.log, c.logged);
        EXPECT_EQ(o.report.shuffle_stats, c.merged);
        EXPECT_EQ(o.tracks[0]->header.play_count, c.merged);
    }
}

// The 1st/2nd generation keeps no times: its plays count in the tables and
// are left out of the scrobbler log as having none.
TEST(ShufflePlays, TheFirstGenerationsPlaysHaveNoTime) {
    TempDir tmp;
    const fs::path itunes = tmp.Path() / "player" / "iPod_Control" / "iTunes";
    fs::create_directories(itunes);
    DatabaseOf({":iPod_Control:Music:F00:A.mp3", ":iPod_Control:Music:F00:B.mp3"})
        .WriteTo((itunes / "iTunesDB").string());
    // The list runs in the reverse of the database's order, so the first stats entry belongs to
    // the second track, T1.
    WriteBytes((itunes / "iTunesSD").string(),
               BuildOldList({{"/iPod_Control/Music/F00/B.mp3"}, {"/iPod_Control/Music/F00/A.mp3"}}).bytes);
    WriteBytes((itunes / "iTunesStats").string(), BuildOldStats({{512, 4, 0, 1, 0}, {0, 0, 0, 0, 0}}).bytes);
    const std::string csv = tmp.File("tracks.csv");
    const ProgramResult r =
        RunCli({"--scrobbler-log", tmp.File("log"), "--tracks", csv, (tmp.Path() / "player").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // All 4 plays are T1's and their time is 0, so the log gets none of them and the message
    // accounts for all four.
    EXPECT_NE(r.err.find("wrote 0 plays of 0 tracks"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left out 4 plays: 4 of tracks without a last-played time"), std::string::npos) << r.err;
    const std::string table = ReadFile(csv);
    EXPECT_NE(table.find("T1"), std::string::npos);
    Opened o;
    ItdbOpenOptions options = OptionsReportingTo(o.report);
    ASSERT_EQ(OpeniTunesDBEx((itunes / "iTunesDB").c_str(), &o.db, &options), 0);
    o.tracks = ListOf(o.db.pFirstTrack);
    EXPECT_EQ(o.report.shuffle_stats, 2u);
    // Still 4 and not 8 after the program's run on the same tree: that run did not store the
    // merged plays in the database.
    EXPECT_EQ(o.tracks[1]->header.play_count, 4u);
    EXPECT_EQ(o.tracks[1]->header.skip_count, 1u);
    EXPECT_EQ(o.tracks[1]->header.bookmark_time, 512u);
    EXPECT_EQ(o.tracks[1]->header.last_played_time, 0u);
}

// The real 3rd/4th-generation pair beside a database of its tracks: the
// plays and skips it holds reach the tracks by their paths.
TEST(ShufflePlays, TheRealPairAddsItsPlays) {
    const std::string sd = RealDatabase("shuffle/meng89-3g4g/iTunesSD");
    const std::string stats = RealDatabase("shuffle/meng89-3g4g/iTunesStats");
    if (sd.empty() || stats.empty()) GTEST_SKIP() << "../shared/realdb/shuffle/ not found";
    ShuffleList list;
    int error = 0;
    ASSERT_EQ(ReadShuffleList(sd.c_str(), list, error), PlayerFileStatus::kReady);
    std::vector<std::string> paths;
    for (const ShuffleTrack &t : list.tracks) {
        std::string p(t.path.begin(), t.path.end());
        // The list writes paths with slashes and the built database needs colons, so each one is
        // converted before it is stored.
        for (char &ch : p)
            if (ch == '/') ch = ':';
        paths.push_back(p);
    }
    // The database is built from the list's own paths in the list's order, so entry i, list track
    // i and database track i coincide, and the indexes below serve for all three.
    const PlayerDirectory dir(DatabaseOf(paths));
    dir.Write("iTunesSD", ReadBytes(sd));
    dir.Write("iTunesStats", ReadBytes(stats));
    Opened o;
    Open(dir, o);
    ASSERT_EQ(o.result, 0);
    EXPECT_TRUE(o.log.empty());
    // Equal to the number of tracks, so no entry was left out.
    EXPECT_EQ(o.report.shuffle_stats, 13u);
    ASSERT_EQ(o.tracks.size(), 13u);
    EXPECT_EQ(o.tracks[6]->header.play_count, 1u);
    EXPECT_EQ(o.tracks[6]->header.last_played_time, 3536496079u);
    EXPECT_EQ(o.tracks[8]->header.skip_count, 3u);
    EXPECT_EQ(o.tracks[11]->header.bookmark_time, 7232u);
}

}  // namespace
}  // namespace itdb::test

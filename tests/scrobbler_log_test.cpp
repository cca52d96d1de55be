// The scrobbler log's lines: one per play since the last sync, spaced back
// from the Play Counts entry's own last-played time by the track's length
// (at least 30 s), the whole file oldest first, and the plays an uploader
// would refuse or that cannot have happened left out and counted by cause.
// Every log is read back by the strict reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/history_text.h"
#include "output/output_file.h"
#include "output/plays.h"
#include "output/scrobbler_log.h"
#include "support/cli_runner.h"
#include "support/memory_database.h"
#include "support/strict_readers.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// 2023-11-14 22:13:20 on the player's wall clock: 1,700,000,000 as a count
// from 1970.
constexpr std::uint32_t kT = 2'082'844'800u + 1'700'000'000u;

// The database's own last-played time of every track: older than any
// entry's, and never what a play is dated from.
constexpr std::uint32_t kDatabaseLastPlayed = kT - 86'400u * 365u;

// 1970-01-01 00:00 on the player's wall clock.
constexpr std::uint32_t k1970 = 2'082'844'800u;

struct PlayedTrack {
    WantedTrack track;
    std::uint32_t plays = 0;
    std::uint32_t lastPlayed = kT;  // the Play Counts entry's own; 0: none
    std::uint32_t trackNumber = 0;
    std::uint32_t dateAdded = 0;
};

struct LogCase {
    const char *name;
    std::vector<PlayedTrack> tracks;
    std::vector<std::string> lines;  // after the three header lines
    PlaysLeftOut leftOut;
    unsigned long tracksListed = 0;
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

WantedTrack Music(std::uint32_t id, const char *title, const char *artist, std::uint32_t lengthMs,
                  const char *album = "Album") {
    WantedTrack t;
    t.id = id;
    t.title = title;
    t.artist = artist;
    t.album = album;
    t.path = "/Music/song.mp3";
    t.lengthMs = lengthMs;
    return t;
}

class ScrobblerLogLines : public testing::TestWithParam<LogCase> {};

TEST_P(ScrobblerLogLines, OnePerPlayOldestFirst) {
    const LogCase &c = GetParam();
    MemoryDatabase db;
    std::vector<ItdbSinceSync> sinceSync;
    std::vector<std::uint32_t> playedAt;
    for (const PlayedTrack &p : c.tracks) {
        ItdbTrack &track = db.AddTrack(p.track);
        track.header.last_played_time = kDatabaseLastPlayed;
        track.header.track_number = p.trackNumber;
        track.header.date_added = p.dateAdded;
        sinceSync.push_back({p.plays, 7});  // skips are never written
        playedAt.push_back(p.lastPlayed);
    }
    PlaysInOrder plays(*db.Db(), sinceSync, playedAt);
    EXPECT_EQ(plays.Tracks(), c.tracksListed);
    EXPECT_EQ(plays.LeftOut().notMusic, c.leftOut.notMusic);
    EXPECT_EQ(plays.LeftOut().noTime, c.leftOut.noTime);
    EXPECT_EQ(plays.LeftOut().noTitle, c.leftOut.noTitle);
    EXPECT_EQ(plays.LeftOut().noArtist, c.leftOut.noArtist);
    EXPECT_EQ(plays.LeftOut().implausible, c.leftOut.implausible);

    TempDir dir;
    const OutputDirectory directory(dir.Path().c_str());
    {
        OutputFile file(directory);
        ASSERT_TRUE(file.Open("log"));
        EXPECT_EQ(WriteScrobblerLog(plays, file), c.lines.size());
        ASSERT_TRUE(file.Close());
    }
    const std::string text = ReadFile(dir.File("log"));
    const ScrobblerLogResult log = ReadScrobblerLog(text);
    ASSERT_EQ(log.error, "") << text;
    EXPECT_EQ(log.client, std::string("libitunesdb ") + ITDB_LIBRARY_VERSION);
    std::vector<std::string> lines = Lines(text);
    lines.erase(lines.begin(), lines.begin() + 3);
    EXPECT_EQ(lines, c.lines);
}

// The counts the lines carry, from kT: 1700000000 and what lies d before.
INSTANTIATE_TEST_SUITE_P(
    Plays, ScrobblerLogLines,
    testing::Values(
        LogCase{"None", {{Music(1, "Song", "Band", 200'000), 0}}, {}, {}, 0},
        LogCase{"One",
                {{Music(1, "Song", "Band", 200'999), 1, kT, 4}},
                {"Band\tAlbum\tSong\t4\t200\tL\t1700000000\t"},
                {},
                1},
        // Spaced by the length in whole seconds, oldest first.
        LogCase{"Several",
                {{Music(1, "Song", "Band", 200'500), 3}},
                {"Band\tAlbum\tSong\t\t200\tL\t1699999600\t", "Band\tAlbum\tSong\t\t200\tL\t1699999800\t",
                 "Band\tAlbum\tSong\t\t200\tL\t1700000000\t"},
                {},
                1},
        // A length of 0 and one under 30 s are spaced by 30 s.
        LogCase{"LengthZero",
                {{Music(1, "Song", "Band", 0), 2}},
                {"Band\tAlbum\tSong\t\t0\tL\t1699999970\t", "Band\tAlbum\tSong\t\t0\tL\t1700000000\t"},
                {},
                1},
        LogCase{"UnderThirtySeconds",
                {{Music(1, "Song", "Band", 29'999), 2}},
                {"Band\tAlbum\tSong\t\t29\tL\t1699999970\t", "Band\tAlbum\tSong\t\t29\tL\t1700000000\t"},
                {},
                1},
        // Two tracks' plays merged by time; at the same second, in track order.
        LogCase{"Interleaved",
                {{Music(1, "A", "Band", 100'000), 2}, {Music(2, "B", "Band", 60'000), 3, kT - 30}},
                {"Band\tAlbum\tB\t\t60\tL\t1699999850\t", "Band\tAlbum\tA\t\t100\tL\t1699999900\t",
                 "Band\tAlbum\tB\t\t60\tL\t1699999910\t", "Band\tAlbum\tB\t\t60\tL\t1699999970\t",
                 "Band\tAlbum\tA\t\t100\tL\t1700000000\t"},
                {},
                2},
        LogCase{"SameSecond",
                {{Music(1, "A", "Band", 60'000), 1}, {Music(2, "B", "Band", 60'000), 1}},
                {"Band\tAlbum\tA\t\t60\tL\t1700000000\t", "Band\tAlbum\tB\t\t60\tL\t1700000000\t"},
                {},
                2},
        // An empty album stays an empty field.
        LogCase{"NoAlbum",
                {{Music(1, "Song", "Band", 60'000, nullptr), 1}},
                {"Band\t\tSong\t\t60\tL\t1700000000\t"},
                {},
                1},
        // Left out and counted, each play under the first cause that applies.
        // An entry without a time of its own is never dated
        // from the database's older last-played time.
        LogCase{"NoTimeOfItsOwn", {{Music(1, "Song", "Band", 60'000), 4, 0}}, {}, {0, 4, 0, 0}, 0},
        LogCase{"NoArtist", {{Music(1, "Song", nullptr, 60'000), 2}}, {}, {0, 0, 0, 2}, 0},
        LogCase{"EmptyArtist", {{Music(1, "Song", "", 60'000), 2}}, {}, {0, 0, 0, 2}, 0},
        LogCase{"NoTitle", {{Music(1, nullptr, "Band", 60'000), 3}}, {}, {0, 0, 3, 0}, 0},
        LogCase{"NoTitleNoArtistNoTime", {{Music(1, nullptr, nullptr, 60'000), 3, 0}}, {}, {0, 3, 0, 0}, 0},
        LogCase{"NotMusic",
                {{{5, "Memo", "/Voice/memo.txt", "Me", nullptr, nullptr, 60'000}, 2},
                 {Music(6, "Song", "Band", 60'000), 1}},
                {"Band\tAlbum\tSong\t\t60\tL\t1700000000\t"},
                {2, 0, 0, 0},
                1},
        // A damaged count gives only the plays that fit after the
        // track was added (the first at that very second); the
        // rest are counted, not written.
        LogCase{"DamagedCount",
                {{Music(1, "Song", "Band", 60'000), 16'777'216, kT, 0, kT - 120}},
                {"Band\tAlbum\tSong\t\t60\tL\t1699999880\t", "Band\tAlbum\tSong\t\t60\tL\t1699999940\t",
                 "Band\tAlbum\tSong\t\t60\tL\t1700000000\t"},
                {0, 0, 0, 0, 16'777'213},
                1},
        LogCase{
            "LastPlayBeforeDateAdded", {{Music(1, "Song", "Band", 60'000), 2, kT, 0, kT + 1}}, {}, {0, 0, 0, 0, 2}, 0},
        // Without a date added, 1970 bounds the plays: none is
        // written as a negative count.
        LogCase{"ReachingBefore1970",
                {{Music(1, "Song", "Band", 60'000), 3, k1970 + 60}},
                {"Band\tAlbum\tSong\t\t60\tL\t0\t", "Band\tAlbum\tSong\t\t60\tL\t60\t"},
                {0, 0, 0, 0, 1},
                1},
        LogCase{"ClockBefore1970",
                {{Music(1, "Song", "Band", 60'000), 2, k1970 - 1}, {Music(2, "B", "Band", 60'000), 1}},
                {"Band\tAlbum\tB\t\t60\tL\t1700000000\t"},
                {0, 0, 0, 0, 2},
                1},
        // A track left out for another cause counts its plays there alone.
        LogCase{
            "NoTitleBeforeDateAdded", {{Music(1, nullptr, "Band", 60'000), 2, kT, 0, kT + 1}}, {}, {0, 0, 2, 0, 0}, 0},
        // Tabs, CR and LF in a text become spaces: no field or line of its own.
        LogCase{"TabsAndLineBreaks",
                {{Music(1, "Line\none", "Tab\tband", 60'000, "CR\rLF\r\n"), 1}},
                {"Tab band\tCR LF  \tLine one\t\t60\tL\t1700000000\t"},
                {},
                1}),
    [](const testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

// Tracks past the end of the counts (a list that grew after the open) have
// no plays; an empty list of counts lists nothing.
TEST(ScrobblerLogPlays, TracksWithoutCountsHaveNoPlays) {
    MemoryDatabase db;
    db.AddTrack(Music(1, "A", "Band", 60'000));
    db.AddTrack(Music(2, "B", "Band", 60'000));
    const std::vector<ItdbSinceSync> one = {{1, 0}};
    const std::vector<std::uint32_t> playedAt = {kT};
    PlaysInOrder plays(*db.Db(), one, playedAt);
    Play play{};
    ASSERT_TRUE(plays.Next(play));
    EXPECT_EQ(play.track->header.id, 1u);
    EXPECT_FALSE(plays.Next(play));
    PlaysInOrder none(*db.Db(), {}, {});
    EXPECT_FALSE(none.Next(play));
}

// The largest count, at the latest time the player can hold, with no date
// added and the shortest spacing, still ends at 1970 and in order: the
// log is bounded by the clock, never by the count.
TEST(ScrobblerLogPlays, TheLargestCountStopsAt1970) {
    MemoryDatabase db;
    db.AddTrack(Music(1, "A", "Band", 0));
    const std::vector<ItdbSinceSync> counts = {{UINT32_MAX, 0}};
    const std::vector<std::uint32_t> playedAt = {UINT32_MAX};
    PlaysInOrder plays(*db.Db(), counts, playedAt);
    const std::int64_t fit = (std::int64_t{UINT32_MAX} - k1970) / 30 + 1;
    EXPECT_EQ(plays.LeftOut().implausible, UINT32_MAX - static_cast<unsigned long>(fit));
    Play play{};
    ASSERT_TRUE(plays.Next(play));
    EXPECT_GE(WallClockCount(play.time), 0);
    EXPECT_LT(WallClockCount(play.time), 30);
    std::int64_t listed = 1;
    for (std::int64_t previous = play.time; plays.Next(play); previous = play.time, ++listed)
        ASSERT_EQ(play.time - previous, 30);
    EXPECT_EQ(listed, fit);
    EXPECT_EQ(play.time, UINT32_MAX);
}

}  // namespace
}  // namespace itdb::test

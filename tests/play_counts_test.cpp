// Play Counts: each entry merged into its track as the next sync would, at
// every entry length, and the whole file only when it is the database's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/play_counts.h"
#include "support/guarded_bytes.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// The merged fields of a track, before or after.
struct Values {
    std::uint32_t playCount = 0, lastPlayed = 0, bookmark = 0, skipCount = 0, lastSkipped = 0;
    std::uint8_t rating = 0, applicationRating = 0, playedMark = 0;
    bool operator==(const Values &) const = default;
};

ItdbTrackHeader HeaderWith(const Values &v) {
    ItdbTrackHeader h{};
    h.play_count = v.playCount;
    h.last_played_time = v.lastPlayed;
    h.bookmark_time = v.bookmark;
    h.skip_count = v.skipCount;
    h.last_skipped = v.lastSkipped;
    h.rating = v.rating;
    h.application_rating = v.applicationRating;
    h.played_mark = v.playedMark;
    return h;
}

Values ValuesOf(const ItdbTrackHeader &h) {
    return {h.play_count,   h.last_played_time, h.bookmark_time,      h.skip_count,
            h.last_skipped, h.rating,           h.application_rating, h.played_mark};
}

void PrintTo(const Values &v, std::ostream *os) {
    *os << "{plays " << v.playCount << ", last played " << v.lastPlayed << ", bookmark " << v.bookmark << ", skips "
        << v.skipCount << ", last skipped " << v.lastSkipped << ", rating " << int{v.rating} << ", app rating "
        << int{v.applicationRating} << ", played " << int{v.playedMark} << "}";
}

// A track that has been played, rated and skipped before.
constexpr Values kBefore = {5, 1000, 40, 2, 900, 60, 20, 0};

struct EntryCase {
    const char *name;
    std::uint32_t entryLength;
    PlayCountEntry entry;
    Values after;
};

// Named, rather than shown byte by byte (padding included).
void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class PlayCountEntryMerge : public testing::TestWithParam<EntryCase> {};

// The entry lies right before an inaccessible page: the merge reads no byte
// past its length.
TEST_P(PlayCountEntryMerge, TakesInWhatTheEntryHolds) {
    const EntryCase &c = GetParam();
    const ChunkBuilder file = PlayCountsFile({c.entry}, c.entryLength);
    const std::vector<std::uint8_t> entry(file.Bytes().begin() + 0x60, file.Bytes().end());
    ASSERT_EQ(entry.size(), c.entryLength);
    const GuardedBytes guarded(entry);
    ItdbTrackHeader header = HeaderWith(kBefore);
    header.id = 77;
    const bool changed = MergePlayCountEntry(header, guarded.Data(), c.entryLength);
    EXPECT_EQ(ValuesOf(header), c.after);
    EXPECT_EQ(changed, !(c.after == kBefore));
    EXPECT_EQ(header.id, 77u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlayCountEntryMerge,
    testing::Values(
        // Zeros change nothing, at every length.
        EntryCase{"Zeros0C", 0x0C, {}, kBefore}, EntryCase{"Zeros1C", 0x1C, {0, 0, 0, 60, 0, 0, 0}, kBefore},
        EntryCase{"Plays", 0x0C, {3, 2000, 0}, {8, 2000, 40, 2, 900, 60, 20, 1}},
        EntryCase{"Bookmark", 0x0C, {0, 0, 77}, {5, 1000, 77, 2, 900, 60, 20, 0}},
        // The database's own last-played time written back changes nothing.
        EntryCase{"SameLastPlayed", 0x0C, {0, 1000, 0}, kBefore},
        // Before 0x10 there is no rating: an entry of 12 bytes cannot clear it.
        EntryCase{"NoRatingBefore10", 0x0C, {0, 0, 0, 80}, kBefore},
        EntryCase{"RatingChanged", 0x10, {0, 0, 0, 80}, {5, 1000, 40, 2, 900, 80, 60, 0}},
        EntryCase{"RatingUnchanged", 0x10, {0, 0, 0, 60}, kBefore},
        EntryCase{"RatingCleared", 0x14, {0, 0, 0, 0}, {5, 1000, 40, 2, 900, 0, 60, 0}},
        EntryCase{"RatingNoRating", 0x10, {0, 0, 0, 101}, kBefore},
        // Skips from 0x1C on only; 0x14 holds an unknown word at +16.
        EntryCase{"NoSkipsBefore1C", 0x14, {0, 0, 0, 60, 9, 4, 3000}, kBefore},
        EntryCase{"Skips", 0x1C, {0, 0, 0, 60, 0, 4, 3000}, {5, 1000, 40, 6, 3000, 60, 20, 0}},
        EntryCase{"LastSkippedAlone", 0x1C, {0, 0, 0, 60, 0, 0, 3000}, {5, 1000, 40, 2, 3000, 60, 20, 0}},
        EntryCase{"Everything", 0x1C, {1, 2000, 50, 100, 0, 1, 2500}, {6, 2000, 50, 3, 2500, 100, 60, 1}},
        // A damaged count holds at the field's largest value, never wraps.
        EntryCase{"PlaysSaturate", 0x0C, {0xFFFF'FFFFu, 2000, 0}, {0xFFFF'FFFFu, 2000, 40, 2, 900, 60, 20, 1}},
        EntryCase{
            "SkipsSaturate", 0x1C, {0, 0, 0, 60, 0, 0xFFFF'FFFEu, 0}, {5, 1000, 40, 0xFFFF'FFFFu, 900, 60, 20, 0}},
        // Later firmware: longer entries, the fields at the same offsets.
        EntryCase{"Longer", 0x40, {2, 0, 0, 20, 0, 1, 0}, {7, 1000, 40, 3, 900, 20, 60, 1}}),
    [](const testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

// Three tracks, the second with a header too short for skip_count and
// played_mark, which are written all the same.
ChunkBuilder ThreeTracks() {
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(3);
    b.Track(1);
    b.Track(2, 0, 0x9C);
    b.Track(3);
    return b;
}

struct Opened {
    std::vector<Values> values;
    std::vector<std::string> logged;
    unsigned long merged = 0;
};

Opened OpenBeside(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> &files) {
    const PlayerDirectory dir(ThreeTracks());
    for (const auto &[name, bytes] : files) dir.Write(name, bytes);
    const LogCapture log;
    ItdbDatabase db{};
    ItdbOpenReport report;
    const ItdbOpenOptions options = OptionsReportingTo(report);
    Opened opened;
    EXPECT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &options), 0);
    for (const ItdbTrack *t : ListOf(db.pFirstTrack)) opened.values.push_back(ValuesOf(t->header));
    opened.logged = LoggedIn(log, dir);
    opened.merged = report.play_counts;
    CloseiTunesDB(&db);
    return opened;
}

const std::vector<PlayCountEntry> kEntries = {{1, 100}, {2, 200, 0, 40, 0, 3, 300}, {0}};

TEST(PlayCounts, EachEntryLengthMergesIntoEveryTrack) {
    struct {
        std::uint32_t entryLength;
        Values second;  // the first and third are the same at every length
    } cases[] = {
        {0x0C, {2, 200, 0, 0, 0, 0, 0, 1}},    {0x10, {2, 200, 0, 0, 0, 40, 0, 1}},
        {0x14, {2, 200, 0, 0, 0, 40, 0, 1}},   {0x1C, {2, 200, 0, 3, 300, 40, 0, 1}},
        {0x24, {2, 200, 0, 3, 300, 40, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entryLength);
        const Opened opened = OpenBeside({{"Play Counts", PlayCountsFile(kEntries, c.entryLength).Bytes()}});
        EXPECT_EQ(opened.values, (std::vector<Values>{{1, 100, 0, 0, 0, 0, 0, 1}, c.second, {}}));
        EXPECT_EQ(opened.logged, std::vector<std::string>{});
        EXPECT_EQ(opened.merged, 3u);
    }
}

TEST(PlayCounts, AFileThatIsNotTheDatabasesMergesNothing) {
    const std::vector<Values> untouched(3);
    std::vector<std::uint8_t> wrongCode = PlayCountsFile(kEntries).Bytes();
    std::memcpy(wrongCode.data(), "mhpo", 4);
    std::vector<std::uint8_t> cut = PlayCountsFile(kEntries).Bytes();
    cut.pop_back();
    const struct {
        const char *name;
        std::string file;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> logged;
    } cases[] = {
        {"fewer entries",
         "Play Counts",
         PlayCountsFile({{1}, {1}}).Bytes(),
         {"DIR/Play Counts: 2 entries for 3 tracks: not merged"}},
        {"more entries",
         "Play Counts",
         PlayCountsFile({{1}, {1}, {1}, {1}}).Bytes(),
         {"DIR/Play Counts: 4 entries for 3 tracks: not merged"}},
        {"a wrong code", "Play Counts", wrongCode, {"DIR/Play Counts: not an mhdp file"}},
        {"cut", "Play Counts", cut, {"DIR/Play Counts: cut short: 179 bytes of the 180 it declares"}},
        {"a short header",
         "Play Counts",
         PlayCountsFile(kEntries, 0x1C, 0x5C).Bytes(),
         {"DIR/Play Counts: header length 92 or entry length 28 too small"}},
        {"a short entry",
         "Play Counts",
         PlayCountsFile(kEntries, 0x08).Bytes(),
         {"DIR/Play Counts: header length 96 or entry length 8 too small"}},
        {"empty", "Play Counts", {}, {"DIR/Play Counts: too short for its header"}},
        {"another name", "PlayCounts", PlayCountsFile(kEntries).Bytes(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = OpenBeside({{c.file, c.bytes}});
        EXPECT_EQ(opened.values, untouched);
        EXPECT_EQ(opened.logged, c.logged);
        EXPECT_EQ(opened.merged, 0u);
    }
}

TEST(PlayCounts, TheNameIsMatchedInAnyCase) {
    const Opened opened = OpenBeside({{"PLAY COUNTS", PlayCountsFile(kEntries, 0x0C).Bytes()}});
    EXPECT_EQ(opened.values[0].playCount, 1u);
    EXPECT_EQ(opened.merged, 3u);
}

// The trace names the file and its entry count, then each track whose
// values changed, with the values it now has; the walk's own lines stay.
TEST(PlayCounts, TheTraceSaysWhatWasMerged) {
    const PlayerDirectory dir(ThreeTracks());
    const ChunkBuilder file = PlayCountsFile(kEntries);
    dir.Write("Play Counts", file);
    std::string plainTrace;
    for (bool beside : {false, true}) {
        const PlayerDirectory &where = dir;
        const PlayerDirectory alone(ThreeTracks());
        const Globals globals(1, 0);
        testing::internal::CaptureStdout();
        ItdbDatabase db{};
        EXPECT_EQ(OpeniTunesDB((beside ? where : alone).Database().c_str(), &db), 0);
        CloseiTunesDB(&db);
        const std::string trace = testing::internal::GetCapturedStdout();
        if (!beside) {
            plainTrace = trace;
            continue;
        }
        const std::string merged = "\n[file:Play Counts, entries:3]\n" + Hex6(0x60) +
                                   ": track 1: play_count=1 last_played_time=100 played_mark=1\n" + Hex6(0x60 + 0x1C) +
                                   ": track 2: play_count=2 last_played_time=200 rating=40 skip_count=3 "
                                   "last_skipped=300 played_mark=1\n";
        EXPECT_EQ(trace, plainTrace + merged);
    }
}

}  // namespace
}  // namespace itdb::test

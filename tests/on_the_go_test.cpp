// The playlists made on the player: which files an open reads beside the
// database, the playlists it appends for them, and the one log line for a
// file it cannot use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "database/track_index.h"
#include "file_system/any_case.h"
#include "support/file_system_hooks.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three tracks (positions 0, 1, 2) and two playlists of the database's own.
ChunkBuilder ThreeTracks() {
    return BuildDatabase({{101, {{1, "One"}}}, {102, {{1, "Two"}}}, {103, {{1, "Three"}}}},
                         {{"Library", {101, 102, 103}, true}, {"Mix", {102}}});
}

Bytes Otg(const std::vector<std::uint32_t> &positions) { return OnTheGoFile(positions).Bytes(); }

struct OnTheGoCase {
    const char *name;
    std::vector<std::pair<std::string, Bytes>> files;
    // The playlists expected after the database's own: name, track ids.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> playlists;
    std::vector<std::string> logged;
};

void PrintTo(const OnTheGoCase &c, std::ostream *os) { *os << c.name; }

class OnTheGo : public testing::TestWithParam<OnTheGoCase> {};

TEST_P(OnTheGo, AppendsAPlaylistForEachFileUpToTheFirstMissing) {
    const OnTheGoCase &c = GetParam();
    const PlayerDirectory dir(ThreeTracks());
    for (const auto &[name, bytes] : c.files) dir.Write(name, bytes);

    const LogCapture log;
    ItdbDatabase db{};
    ItdbOpenReport report;
    const ItdbOpenOptions options = OptionsReportingTo(report);
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &options), 0);

    const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 2 + c.playlists.size());
    EXPECT_STREQ(playlists[0]->strings.szTitle, "Library");
    EXPECT_EQ(ListOf(playlists[0]->pFirstItem).size(), 3u);
    EXPECT_STREQ(playlists[1]->strings.szTitle, "Mix");
    EXPECT_EQ(report.pFirstOnTheGo, c.playlists.empty() ? nullptr : playlists[2]);
    for (std::size_t i = 0; i < c.playlists.size(); ++i) {
        const ItdbPlaylist &p = *playlists[2 + i];
        SCOPED_TRACE(c.playlists[i].first);
        ASSERT_NE(p.strings.szTitle, nullptr);
        EXPECT_EQ(p.strings.szTitle, c.playlists[i].first);
        std::vector<std::uint32_t> ids;
        for (const ItdbPlaylistItem *item : ListOf(p.pFirstItem)) {
            ids.push_back(item->header.track_id);
            EXPECT_EQ(item->header.podcast_grouping_flag + item->header.group_id + item->header.timestamp +
                          item->header.podcast_grouping_reference,
                      0u);
        }
        EXPECT_EQ(ids, c.playlists[i].second);
        // Packed fields, read by value.
        const ItdbPlaylistHeader h = p.header;
        const std::uint32_t itemCount = h.item_count;
        const std::uint64_t playlistId = h.playlist_id;
        EXPECT_EQ(itemCount, ids.size());
        EXPECT_EQ(h.is_master, 0u);
        EXPECT_EQ(playlistId, 0u);
        EXPECT_EQ(h.timestamp + h.unk3 + h.unk4 + h.podcast_flag + h.list_sort_order, 0u);
    }
    EXPECT_EQ(LoggedIn(log, dir), c.logged);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

Bytes WithCode(Bytes bytes, const char *code) {
    std::copy(code, code + 4, bytes.begin());
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OnTheGo,
    testing::Values(
        OnTheGoCase{"None", {}, {}, {}},
        OnTheGoCase{"AnEmptyFile", {{"OTGPlaylistInfo", {}}}, {}, {"DIR/OTGPlaylistInfo: too short for its header"}},
        OnTheGoCase{"NoEntries", {{"OTGPlaylistInfo", Otg({})}}, {}, {}},
        OnTheGoCase{"One", {{"OTGPlaylistInfo", Otg({2, 0, 2})}}, {{"On-The-Go 1", {103, 101, 103}}}, {}},
        OnTheGoCase{
            "Several",
            {{"OTGPlaylistInfo", Otg({0})}, {"OTGPlaylistInfo_1", Otg({1, 2})}, {"OTGPlaylistInfo_2", Otg({2})}},
            {{"On-The-Go 1", {101}}, {"On-The-Go 2", {102, 103}}, {"On-The-Go 3", {103}}},
            {}},
        // Up to the first missing: _2 after a missing _1 is not read, and
        // nothing is read without the first file.
        OnTheGoCase{"AGapInTheNumbering",
                    {{"OTGPlaylistInfo", Otg({0})}, {"OTGPlaylistInfo_2", Otg({1})}},
                    {{"On-The-Go 1", {101}}},
                    {}},
        OnTheGoCase{"NoFirstFile", {{"OTGPlaylistInfo_1", Otg({1})}}, {}, {}},
        // A file with no entry, or one that cannot be used, keeps its number.
        OnTheGoCase{"AnEmptyOneKeepsItsNumber",
                    {{"OTGPlaylistInfo", Otg({})}, {"OTGPlaylistInfo_1", Otg({1})}},
                    {{"On-The-Go 2", {102}}},
                    {}},
        OnTheGoCase{"PositionsOutOfRange",
                    {{"OTGPlaylistInfo", Otg({0, 3, 1, 0xFFFFFFFF})}},
                    {{"On-The-Go 1", {101, 102}}},
                    {"DIR/OTGPlaylistInfo: 2 positions past the 3 tracks skipped"}},
        OnTheGoCase{"NoPositionInRange",
                    {{"OTGPlaylistInfo", Otg({3})}},
                    {{"On-The-Go 1", {}}},
                    {"DIR/OTGPlaylistInfo: 1 positions past the 3 tracks skipped"}},
        OnTheGoCase{"ACutHeader",
                    {{"OTGPlaylistInfo", Cut(Otg({0}), 10)}, {"OTGPlaylistInfo_1", Otg({1})}},
                    {{"On-The-Go 2", {102}}},
                    {"DIR/OTGPlaylistInfo: too short for its header"}},
        OnTheGoCase{"AHeaderPastTheFile",
                    {{"OTGPlaylistInfo", Cut(Otg({}), 16)}},
                    {},
                    {"DIR/OTGPlaylistInfo: cut short: 16 bytes of the 20 it declares"}},
        OnTheGoCase{"CutEntries",
                    {{"OTGPlaylistInfo", Cut(Otg({0, 1, 2}), 0x14 + 10)}},
                    {},
                    {"DIR/OTGPlaylistInfo: cut short: 30 bytes of the 32 it declares"}},
        OnTheGoCase{"AHugeCount",
                    {{"OTGPlaylistInfo", OnTheGoFile({0}, 0x14, 4, 0xFFFFFFFF).Bytes()}},
                    {},
                    {"DIR/OTGPlaylistInfo: cut short: 24 bytes of the 17179869200 it declares"}},
        OnTheGoCase{"AWrongCode",
                    {{"OTGPlaylistInfo", WithCode(Otg({0}), "mhdp")}, {"OTGPlaylistInfo_1", Otg({2})}},
                    {{"On-The-Go 2", {103}}},
                    {"DIR/OTGPlaylistInfo: not an mhpo file"}},
        OnTheGoCase{"LengthsTooSmall",
                    {{"OTGPlaylistInfo", OnTheGoFile({0}, 0x13).Bytes()},
                     {"OTGPlaylistInfo_1", OnTheGoFile({0}, 0x14, 3).Bytes()}},
                    {},
                    {"DIR/OTGPlaylistInfo: header length 19 or entry length 4 too small",
                     "DIR/OTGPlaylistInfo_1: header length 20 or entry length 3 too small"}},
        // Longer headers and entries than the first players wrote, and bytes
        // after the last entry: the entries start at the header length and
        // each position is an entry's first word.
        OnTheGoCase{"LongerHeaderAndEntries",
                    {{"OTGPlaylistInfo", OnTheGoFile({2, 1}, 0x40, 12).Bytes()}},
                    {{"On-The-Go 1", {103, 102}}},
                    {}},
        OnTheGoCase{"UpperCaseNames",
                    {{"OTGPLAYLISTINFO", Otg({0})}, {"otgplaylistinfo_1", Otg({1})}},
                    {{"On-The-Go 1", {101}}, {"On-The-Go 2", {102}}},
                    {}},
        // The exact name wins; among names that differ only in case, the
        // first in byte order.
        OnTheGoCase{"ExactNameFirst",
                    {{"OTGPLAYLISTINFO", Otg({2})},
                     {"OTGPlaylistInfo", Otg({0})},
                     {"otgPlaylistInfo_1", Otg({1})},
                     {"OTGplaylistinfo_1", Otg({2})}},
                    {{"On-The-Go 1", {101}}, {"On-The-Go 2", {103}}},
                    {}}),
    [](const testing::TestParamInfo<OnTheGoCase> &info) { return std::string(info.param.name); });

// A database keeps the On-The-Go playlists an earlier sync took in under
// these names: the new ones are numbered after the highest of them, so that
// no two playlists share a name (and an exported file).
TEST(OnTheGoFiles, AreNumberedAfterTheDatabasesOwn) {
    const struct {
        std::vector<std::string> own;
        std::vector<std::string> appended;
    } cases[] = {
        {{"On-The-Go 1", "On-The-Go 3"}, {"On-The-Go 4", "On-The-Go 5"}},
        {{"On-The-Go 2", "On-The-Go 12"}, {"On-The-Go 13", "On-The-Go 14"}},
        // Names that only look alike take no number.
        {{"On-The-Go", "On-The-Go ", "On-The-Go 2b", "On-The-Go -3", "On-the-go 4", "My On-The-Go 5"},
         {"On-The-Go 1", "On-The-Go 2"}},
        // At the 64-bit limit and past it the numbers go on; they never
        // wrap to a name a database playlist has. Leading zeros count for
        // nothing.
        {{"On-The-Go 1", "On-The-Go 018446744073709551615"},
         {"On-The-Go 18446744073709551616", "On-The-Go 18446744073709551617"}},
        {{"On-The-Go 0", "On-The-Go 99999999999999999999999999999998"},
         {"On-The-Go 99999999999999999999999999999999", "On-The-Go 100000000000000000000000000000000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.own.front());
        std::vector<PlaylistDef> own;
        for (const std::string &name : c.own) own.push_back({name, {101}});
        const PlayerDirectory dir(BuildDatabase({{101, {{1, "One"}}}}, own));
        dir.Write("OTGPlaylistInfo", Otg({0}));
        dir.Write("OTGPlaylistInfo_1", Otg({0}));
        ItdbDatabase db{};
        ASSERT_EQ(OpeniTunesDB(dir.Database().c_str(), &db), 0);
        std::vector<std::string> names;
        for (const ItdbPlaylist *p : ListOf(db.pFirstPlaylist)) names.push_back(p->strings.szTitle);
        std::vector<std::string> expected = c.own;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(names, expected);
        CloseiTunesDB(&db);
    }
}

// An item names its track by id: where two tracks share one (a damaged
// database), the positions of either name a track the export may not take,
// and the file's line says how many there are. The mapping is as for any.
TEST(OnTheGoFiles, PositionsOfTracksThatShareAnIdAreCounted) {
    const PlayerDirectory dir(BuildDatabase({{101, {{1, "One"}}}, {102, {{1, "Two"}}}, {101, {{1, "Again"}}}},
                                            {{"Library", {101, 102}, true}}));
    dir.Write("OTGPlaylistInfo", Otg({0, 1, 2, 5, 0}));
    dir.Write("OTGPlaylistInfo_1", Otg({2}));
    dir.Write("OTGPlaylistInfo_2", Otg({1}));
    const LogCapture log;
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDB(dir.Database().c_str(), &db), 0);
    const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 4u);
    std::vector<std::uint32_t> ids;
    for (const ItdbPlaylistItem *i : ListOf(playlists[1]->pFirstItem)) ids.push_back(i->header.track_id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{101, 102, 101, 101}));
    EXPECT_EQ(LoggedIn(log, dir),
              (std::vector<std::string>{
                  "DIR/OTGPlaylistInfo: 1 positions past the 3 tracks skipped; 3 ambiguous (their track's id is "
                  "another's too)",
                  "DIR/OTGPlaylistInfo_1: 1 positions ambiguous (their track's id is another's too)"}));
    CloseiTunesDB(&db);
}

// Names in another case are found in one reading of the directory for
// the whole open, however many there are: a reading per name made the
// lookups quadratic in the number of files.
TEST(OnTheGoFiles, ManyInAnotherCaseReadTheDirectoryOnce) {
    const PlayerDirectory dir(ThreeTracks());
    constexpr unsigned kFiles = 1000;
    dir.Write("play counts", PlayCountsFile({{1}, {2}, {3}}));
    for (unsigned n = 0; n < kFiles; ++n)
        dir.Write(n == 0 ? "otgplaylistinfo" : "otgplaylistinfo_" + std::to_string(n), Otg({n % 3}));
    const unsigned long before = DirectoryListings();
    ItdbOpenReport report;
    const ItdbOpenOptions options = OptionsReportingTo(report);
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &options), 0);
    EXPECT_EQ(DirectoryListings() - before, 1u);
    EXPECT_EQ(report.play_counts, 3u);
    EXPECT_EQ(ListOf(db.pFirstPlaylist).size(), 2 + kFiles);
    CloseiTunesDB(&db);
}

// The database's own records come out of an open as they would without the
// files beside it: an open with database_only, and one of a damaged
// database, read none of them.
TEST(OnTheGoFiles, AreNotReadForTheDatabaseAloneNorBesideADamagedOne) {
    ChunkBuilder damaged = ThreeTracks();
    damaged.Chunk("mhit", 0x270, 0x270, 0);
    const Bytes cut(damaged.Bytes().begin(), damaged.Bytes().end() - 0x100);
    ChunkBuilder damagedDatabase;
    damagedDatabase.Append(cut);
    struct {
        const char *name;
        ChunkBuilder database;
        int databaseOnly;
        int result;
    } cases[] = {{"database_only", ThreeTracks(), 1, 0}, {"damaged", damagedDatabase, 0, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerDirectory dir(c.database);
        dir.Write("OTGPlaylistInfo", Otg({0}));
        dir.Write("Play Counts", PlayCountsFile({{5}, {5}, {5}}));
        ItdbOpenOptions options{};
        options.size = sizeof options;
        options.database_only = c.databaseOnly;
        ItdbDatabase db{};
        EXPECT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &options), c.result);
        const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
        ASSERT_EQ(playlists.size(), 2u);
        EXPECT_STREQ(playlists[1]->strings.szTitle, "Mix");
        for (const ItdbTrack *t : ListOf(db.pFirstTrack)) EXPECT_EQ(t->header.play_count, 0u);
        CloseiTunesDB(&db);
    }
}

// The playlists land in the read's memory: a second open after the close
// finds nothing left of the first, and the index finds their tracks.
TEST(OnTheGoFiles, ItemsNameTracksTheIndexFinds) {
    const PlayerDirectory dir(ThreeTracks());
    dir.Write("OTGPlaylistInfo", Otg({1}));
    for (int round = 0; round < 2; ++round) {
        ItdbDatabase db{};
        ASSERT_EQ(OpeniTunesDB(dir.Database().c_str(), &db), 0);
        const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
        ASSERT_EQ(playlists.size(), 3u);
        ASSERT_NE(playlists[2]->pFirstItem, nullptr);
        EXPECT_EQ(playlists[2]->pFirstItem->pNext, nullptr);
        const ItdbTrack *second = db.pFirstTrack->pNext;
        EXPECT_EQ(FindInIndex(playlists[2]->pFirstItem->header.track_id), second);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
        EXPECT_EQ(db.pFirstPlaylist, nullptr);
    }
}

}  // namespace
}  // namespace itdb::test

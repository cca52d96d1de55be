// Every allocation of a whole open, made to fail in turn, and every entry
// of the track index refused in turn: the open goes on to the end, says
// once where it first lost something and fails, leaks nothing (the leak
// checkers watch the suite) and leaves the records it kept for a host to
// walk. An open under an address-space limit does the same. The same for a
// save: every allocation failing in turn fails it with a log line and
// leaves no file partly written. For the player's files read after the
// walk, a failure is a line in the log and the open keeps its result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/address_sanitizer.h"
#include "host/host_services.h"
#include "support/cli_runner.h"
#include "support/compressed.h"
#include "support/failing_allocations.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/read_knobs.h"
#include "support/test_host.h"
#include "support/test_support.h"
#include "support/workload.h"

namespace itdb::test {
namespace {

constexpr std::size_t kSlots = sizeof(ItdbStrings) / sizeof(char *);
static_assert(sizeof(ItdbStrings) == kSlots * sizeof(char *), "the slots are a row of text pointers");

// A record as plain data: its kind, its header's bytes, its texts.
struct RecordCopy {
    char kind;  // 't'rack, 'p'laylist, 'i'tem
    std::string header;
    std::array<std::optional<std::string>, kSlots> texts;

    std::size_t Held() const {
        std::size_t n = 1;
        for (const auto &t : texts) n += t.has_value();
        return n;
    }
};

template <typename Record>
RecordCopy Copy(char kind, const Record &r) {
    RecordCopy c{kind, std::string(reinterpret_cast<const char *>(&r.header), sizeof r.header), {}};
    char *slots[kSlots];
    std::memcpy(slots, &r.strings, sizeof slots);
    for (std::size_t i = 0; i < kSlots; ++i)
        if (slots[i]) c.texts[i] = slots[i];
    return c;
}

// Follows a list for at most limit records: a list that runs longer (or
// round in a circle) fails the test.
template <typename Record>
std::vector<const Record *> Bounded(const Record *head, std::size_t limit) {
    std::vector<const Record *> out;
    for (; head && out.size() <= limit; head = head->pNext) out.push_back(head);
    EXPECT_LE(out.size(), limit) << "a list longer than the file's";
    return out;
}

// Tracks in order, then each playlist followed by its items.
std::vector<RecordCopy> Flatten(const ItdbDatabase &db, std::size_t limit) {
    std::vector<RecordCopy> out;
    for (const ItdbTrack *t : Bounded(db.pFirstTrack, limit)) out.push_back(Copy('t', *t));
    for (const ItdbPlaylist *p : Bounded(db.pFirstPlaylist, limit)) {
        out.push_back(Copy('p', *p));
        for (const ItdbPlaylistItem *i : Bounded(p->pFirstItem, limit)) out.push_back(Copy('i', *i));
    }
    return out;
}

// An open of path with nothing failing, which must succeed: the
// allocations it made and its records (no list can hold more records than
// there were allocations).
struct Reference {
    unsigned long allocations = 0;
    std::vector<RecordCopy> records;
};

void OpenReference(const std::string &path, const ItdbOpenOptions *options, Reference &reference) {
    FailAllocationAfter(0);
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(path.c_str(), &db, options), 0);
    reference.allocations = AllocationsCounted();
    reference.records = Flatten(db, reference.allocations);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

// Whether got is what was read in full less what could not be allocated:
// the same records in the same order with some left out, each with the
// same header and, of its texts, either the full read's or none.
bool IsReducedFrom(const std::vector<RecordCopy> &got, const std::vector<RecordCopy> &full) {
    std::size_t j = 0;
    for (const RecordCopy &g : got) {
        auto matches = [&g](const RecordCopy &f) {
            if (f.kind != g.kind || f.header != g.header) return false;
            for (std::size_t s = 0; s < kSlots; ++s)
                if (g.texts[s] && g.texts[s] != f.texts[s]) return false;
            return true;
        };
        while (j < full.size() && !matches(full[j])) ++j;
        if (j == full.size()) return false;
        ++j;
    }
    return true;
}

std::size_t Held(const std::vector<RecordCopy> &records) {
    std::size_t n = 0;
    for (const RecordCopy &r : records) n += r.Held();
    return n;
}

std::string Decimal(std::uint64_t v) { return std::to_string(v); }

// The log of an open that lost something: one line, naming the offset.
bool SaysOutOfMemoryOnce(const std::vector<std::string> &log) {
    static const std::regex kLine("itunesdb\\(\\d+\\): out of memory at 0x[0-9A-F]{6,}");
    return log.size() == 1 && std::regex_match(log[0], kLine);
}

// Every track is found in the index under its id (or a later track of the
// same id is), and an id whose track was lost has no entry.
void ExpectIndexOf(const ItdbDatabase &db, const std::vector<RecordCopy> &full, std::size_t limit) {
    const std::vector<const ItdbTrack *> tracks = Bounded(db.pFirstTrack, limit);
    auto trackWithId = [&tracks](std::uint64_t id, const char *value) {
        for (const ItdbTrack *t : tracks)
            if (t->header.id == id && Decimal(reinterpret_cast<std::uintptr_t>(t)) == value) return true;
        return false;
    };
    auto listed = [&tracks](std::uint64_t id) {
        for (const ItdbTrack *t : tracks)
            if (t->header.id == id) return true;
        return false;
    };
    for (const RecordCopy &r : full) {
        if (r.kind != 't') continue;
        ItdbTrackHeader header;
        std::memcpy(&header, r.header.data(), sizeof header);
        const std::uint64_t id = header.id;
        const char *value = KORUSzHashGetValue(phItemSet, Decimal(id).c_str());
        if (listed(id)) {
            ASSERT_NE(value, nullptr) << "track " << id;
            EXPECT_TRUE(trackWithId(id, value)) << "track " << id << " indexed as " << value;
        } else {
            EXPECT_EQ(value, nullptr) << "lost track " << id;
        }
    }
}

// Reads whose tracks are entered in the host's table once the walk is
// done, as a large database's are, whatever the size of the file.
ReadKnobs DeferredIndexKnobs() {
    ReadKnobs knobs;
    knobs.deferredIndexFrom = 0;
    return knobs;
}

struct FailingOpenCase {
    const char *name;
    std::vector<std::uint8_t> (*bytes)();
    // Its tracks kept to be entered in the host's table after the walk:
    // without the memory that keeps them, they are entered at once, and
    // that failure of working memory loses nothing.
    bool indexAfterTheWalk = false;
};

std::vector<std::uint8_t> Sample() {
    const std::string text = ReadFile(ITDB_SAMPLE_DATABASE);
    return {text.begin(), text.end()};
}

// The same records through the inflater, whose working memory fails too.
std::vector<std::uint8_t> CompressedSample() { return Compress(Sample()); }

void PrintTo(const FailingOpenCase &c, std::ostream *os) { *os << c.name; }

class EveryAllocationFails : public testing::TestWithParam<FailingOpenCase> {};

TEST_P(EveryAllocationFails, OpenStillSucceedsWithConsistentRecords) {
    TempDir dir;
    const std::string path = dir.File("db.itdb");
    const std::vector<std::uint8_t> bytes = GetParam().bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const bool indexAfterTheWalk = GetParam().indexAfterTheWalk;
    const ReadKnobs knobs = indexAfterTheWalk ? DeferredIndexKnobs() : ReadKnobs{};
    const TunedReads tuned(knobs);
    Reference reference;
    ASSERT_NO_FATAL_FAILURE(OpenReference(path, nullptr, reference));
    const unsigned long allocations = reference.allocations;
    const std::size_t limit = allocations;
    const std::vector<RecordCopy> &full = reference.records;
    ASSERT_GT(allocations, 0u);
    ASSERT_FALSE(full.empty());

    unsigned long doneWithout = 0;
    unsigned long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
        ItdbDatabase db{};
        const LogCapture log;
        FailAllocationAfter(n);
        const int result = OpeniTunesDB(path.c_str(), &db);
        const bool failed = AllocationsCounted() >= n;
        const bool working = FailedAllocationWasWorking();
        FailAllocationAfter(0);
        const std::vector<RecordCopy> got = Flatten(db, limit);
        EXPECT_TRUE(IsReducedFrom(got, full));
        if (!failed || (indexAfterTheWalk && working && result == 0)) {
            // Every allocation made, or only the memory that keeps the
            // tracks for the table missing.
            doneWithout += failed ? 1 : 0;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Held(got), Held(full));
            EXPECT_TRUE(log.Messages().empty());
        } else if (working) {
            // Without its working memory the reader cannot go on: the
            // records read so far stay.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(log.Messages().size(), 1u);
        } else {
            // A record or a text that cannot be allocated is left out; the
            // open goes on to the end of the file, and fails.
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(SaysOutOfMemoryOnce(log.Messages())) << testing::PrintToString(log.Messages());
            EXPECT_LT(Held(got), Held(full)) << "nothing was left out";
        }
        ExpectIndexOf(db, full, limit);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
        EXPECT_EQ(db.pFirstTrack, nullptr);
        EXPECT_EQ(db.pFirstPlaylist, nullptr);
        if (!failed || testing::Test::HasFatalFailure()) break;
    }
    // The count does not change from one open to the next.
    EXPECT_EQ(n, allocations + 1);
    EXPECT_EQ(doneWithout, indexAfterTheWalk ? 1u : 0u) << "the one block that keeps the sample's tracks";
}

// Databases whose arena has 2 MiB blocks (the first of 1,000 tracks holds
// the window in its spare end): the first allocation (the window) and
// allocations that fail early, midway and last leave the same consistent
// records as anywhere else.
TEST(SomeAllocationsFail, InDatabasesOnHugeBlocks) {
    for (const std::uint32_t tracks : {1000u, 3000u}) {
        SCOPED_TRACE(std::to_string(tracks) + " tracks");
        TempDir dir;
        const std::string path = dir.File("workload.itdb");
        BuildWorkload(ShapeForTracks(tracks)).WriteTo(path);
        Reference reference;
        ASSERT_NO_FATAL_FAILURE(OpenReference(path, nullptr, reference));
        const unsigned long allocations = reference.allocations;
        const std::vector<RecordCopy> &full = reference.records;
        for (const unsigned long n : {1ul, allocations / 8, allocations / 2, allocations - 1, allocations}) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
            ItdbDatabase db{};
            const LogCapture log;
            FailAllocationAfter(n);
            const int result = OpeniTunesDB(path.c_str(), &db);
            const bool working = FailedAllocationWasWorking();
            const unsigned long counted = AllocationsCounted();
            FailAllocationAfter(0);
            EXPECT_EQ(result, -1);
            const std::vector<RecordCopy> got = Flatten(db, allocations);
            EXPECT_TRUE(IsReducedFrom(got, full));
            if (n == 1) {
                // The window, whether in the first block's spare end (1,000
                // tracks) or on the heap: the reader cannot go on.
                EXPECT_TRUE(working);
                EXPECT_EQ(log.Messages().size(), 1u);
                EXPECT_TRUE(got.empty());
            } else {
                // A record that fails takes its texts' carvings along.
                EXPECT_GE(counted, n);
                EXPECT_LE(counted, allocations);
                EXPECT_FALSE(working);
                EXPECT_TRUE(SaysOutOfMemoryOnce(log.Messages()));
                EXPECT_LT(Held(got), Held(full)) << "nothing was left out";
            }
            ExpectIndexOf(db, full, allocations);
            EXPECT_EQ(CloseiTunesDB(&db), 0);
        }
    }
}

// Each allocation made for the player's files beside a database (after
// those of the database itself), made to fail in turn: the open still
// succeeds with the database's records whole; an On-The-Go playlist is
// there whole or not at all; one line names the file and the cause, and
// the report lists that file with ENOMEM; nothing leaks.
TEST(PlayerFilesAllocationsFail, TheDatabaseStaysWholeAndThePlaylistsTrue) {
    const PlayerDirectory dir(
        BuildDatabase({{1, {{1, "One"}}}, {2, {{1, "Two"}}}, {3, {}}}, {{"Library", {1, 2, 3}, true}, {"Mix", {2}}}));
    dir.Write("Play Counts", PlayCountsFile({{1}, {2}, {3}}));
    dir.Write("OTGPlaylistInfo", OnTheGoFile({2, 1, 0}));
    dir.Write("OTGPlaylistInfo_1", OnTheGoFile({0}));
    const std::string path = dir.Database();
    const ItdbOpenOptions alone = DatabaseOnlyOptions();

    Reference databaseAlone;
    ASSERT_NO_FATAL_FAILURE(OpenReference(path, &alone, databaseAlone));
    const unsigned long databaseAllocations = databaseAlone.allocations;
    const std::vector<RecordCopy> &database = databaseAlone.records;
    FailAllocationAfter(0);
    ItdbDatabase reference{};
    ASSERT_EQ(OpeniTunesDB(path.c_str(), &reference), 0);
    const unsigned long allocations = AllocationsCounted();
    const std::vector<RecordCopy> whole = Flatten(reference, allocations);
    EXPECT_EQ(ListOf(reference.pFirstPlaylist).size(), 4u);
    EXPECT_EQ(CloseiTunesDB(&reference), 0);
    ASSERT_GT(allocations, databaseAllocations);
    // Each On-The-Go playlist as the whole open makes it: its name and items.
    const std::map<std::string, std::vector<RecordCopy>> onTheGo = [&] {
        std::map<std::string, std::vector<RecordCopy>> made;
        std::string name;
        for (std::size_t i = database.size(); i < whole.size(); ++i) {
            if (whole[i].kind == 'p') name = *whole[i].texts[0];
            made[name].push_back(whole[i]);
        }
        return made;
    }();
    ASSERT_EQ(onTheGo.size(), 2u);

    for (unsigned long n = databaseAllocations + 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
        const LogCapture log;
        ItdbDatabase db{};
        ItdbOpenReport report;
        const ItdbOpenOptions options = OptionsReportingTo(report);
        FailAllocationAfter(n);
        const int result = OpeniTunesDBEx(path.c_str(), &db, &options);
        EXPECT_GE(AllocationsCounted(), n);
        FailAllocationAfter(0);
        EXPECT_EQ(result, 0);
        const std::vector<RecordCopy> got = Flatten(db, allocations);
        ASSERT_GE(got.size(), database.size());
        for (std::size_t i = 0; i < database.size(); ++i) {
            EXPECT_EQ(got[i].kind, database[i].kind);
            EXPECT_EQ(got[i].texts, database[i].texts);
        }
        // Every playlist appended is one of the whole ones, header and items.
        std::vector<RecordCopy> playlist;
        for (std::size_t i = database.size(); i <= got.size(); ++i) {
            if ((i == got.size() || got[i].kind == 'p') && !playlist.empty()) {
                ASSERT_TRUE(playlist[0].texts[0].has_value());
                const auto made = onTheGo.find(*playlist[0].texts[0]);
                ASSERT_NE(made, onTheGo.end()) << *playlist[0].texts[0];
                EXPECT_EQ(playlist.size(), made->second.size());
                for (std::size_t j = 0; j < playlist.size() && j < made->second.size(); ++j)
                    EXPECT_EQ(playlist[j].header, made->second[j].header);
                playlist.clear();
            }
            if (i < got.size()) playlist.push_back(got[i]);
        }
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
        // The counts kept for the history's exports are no part of what the
        // open takes in: without them the merge goes on, and says so.
        if (messages[0].find("no memory to keep the plays since the last sync") != std::string::npos) {
            EXPECT_EQ(report.pFirstPlayerFileFailure, nullptr);
            EXPECT_EQ(CloseiTunesDB(&db), 0);
            continue;
        }
        EXPECT_NE(messages[0].find(": Cannot allocate memory"), std::string::npos) << messages[0];
        ASSERT_NE(report.pFirstPlayerFileFailure, nullptr);
        EXPECT_EQ(report.pFirstPlayerFileFailure->error, ENOMEM);
        EXPECT_EQ(report.pFirstPlayerFileFailure->cause.code, ITDB_E_OUT_OF_MEMORY);
        EXPECT_EQ(report.pFirstPlayerFileFailure->cause.system_errno, ENOMEM);
        EXPECT_EQ(report.pFirstPlayerFileFailure->cause.path, report.pFirstPlayerFileFailure->path);
        EXPECT_NE(messages[0].find(report.pFirstPlayerFileFailure->path), std::string::npos) << messages[0];
        EXPECT_EQ(report.pFirstPlayerFileFailure->pNext, nullptr);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
}

// An open that lost a record of the database itself (or could not read it
// for want of memory) takes in none of the player's files: their positions
// and counts are those of the whole track list, which it may no longer hold.
TEST(PlayerFilesAllocationsFail, AnOpenThatLostRecordsTakesInNoneOfThem) {
    const PlayerDirectory dir(BuildDatabase({{1, {{1, "One"}}}, {2, {{1, "Two"}}}}, {{"Library", {1, 2}, true}}));
    dir.Write("Play Counts", PlayCountsFile({{1}, {2}}));
    dir.Write("OTGPlaylistInfo", OnTheGoFile({1, 0}));
    const std::string path = dir.Database();
    const ItdbOpenOptions alone = DatabaseOnlyOptions();
    Reference databaseAlone;
    ASSERT_NO_FATAL_FAILURE(OpenReference(path, &alone, databaseAlone));
    const unsigned long databaseAllocations = databaseAlone.allocations;
    ASSERT_GT(databaseAllocations, 0u);

    for (unsigned long n = 1; n <= databaseAllocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(databaseAllocations) + " fails");
        const LogCapture log;
        ItdbOpenReport report;
        const ItdbOpenOptions options = OptionsReportingTo(report);
        ItdbDatabase db{};
        FailAllocationAfter(n);
        const int result = OpeniTunesDBEx(path.c_str(), &db, &options);
        FailAllocationAfter(0);
        EXPECT_EQ(result, -1);
        // The database's own line alone: nothing about the player's files.
        EXPECT_EQ(log.Messages().size(), 1u) << testing::PrintToString(log.Messages());
        EXPECT_EQ(report.play_counts, 0u);
        EXPECT_EQ(report.pFirstOnTheGo, nullptr);
        EXPECT_LE(ListOf(db.pFirstPlaylist).size(), 1u);
        for (const ItdbTrack *t : ListOf(db.pFirstTrack)) EXPECT_EQ(t->header.play_count, 0u);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
}

// An entry the host's table refuses loses that track from every playlist:
// the track stays in the list, the open fails and says where; the same
// whether each track is entered as it is read or all once the walk is
// done.
TEST(IndexEntriesFail, EachRefusedEntryFailsTheOpen) {
    const std::string path = ITDB_SAMPLE_DATABASE;
    ItdbDatabase reference{};
    ASSERT_EQ(OpeniTunesDB(path.c_str(), &reference), 0);
    const std::size_t tracks = ListOf(reference.pFirstTrack).size();
    const std::vector<RecordCopy> full = Flatten(reference, 1000);
    EXPECT_EQ(CloseiTunesDB(&reference), 0);
    ASSERT_GT(tracks, 1u);
    for (int deferred = 0; deferred < 2; ++deferred)
        for (unsigned long n = 1; n <= tracks; ++n) {
            SCOPED_TRACE(std::string(deferred ? "entered after the walk, " : "entered as read, ") + "entry " +
                         std::to_string(n) + " refused");
            const ReadKnobs knobs = deferred ? DeferredIndexKnobs() : ReadKnobs{};
            const TunedReads tuned(knobs);
            ItdbDatabase db{};
            const LogCapture log;
            FailTableInsertAfter(n);
            const int result = OpeniTunesDB(path.c_str(), &db);
            FailTableInsertAfter(0);
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(SaysOutOfMemoryOnce(log.Messages()));
            const std::vector<ItdbTrack *> kept = ListOf(db.pFirstTrack);
            ASSERT_EQ(kept.size(), tracks);
            const char *value = KORUSzHashGetValue(phItemSet, Decimal(kept[n - 1]->header.id).c_str());
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(Flatten(db, 1000).size(), full.size());
            EXPECT_EQ(CloseiTunesDB(&db), 0);
        }
}

// Counts that the files do not hold are refused before anything is asked
// for: the open allocates no more than it does for the database alone.
TEST(PlayerFilesAllocationsFail, AHugeCountCostsNothing) {
    const PlayerDirectory dir(BuildDatabase({{1, {{1, "One"}}}}, {{"Library", {1}, true}}));
    ChunkBuilder playCounts = PlayCountsFile({{1}});
    playCounts.Put32(12, 0xFFFFFFFF);
    dir.Write("Play Counts", playCounts);
    dir.Write("OTGPlaylistInfo", OnTheGoFile({0}, 0x14, 0xFFFF, 0xFFFFFFFF));
    const std::string path = dir.Database();
    const ItdbOpenOptions alone = DatabaseOnlyOptions();
    unsigned long counted[2] = {};
    for (int databaseOnly = 0; databaseOnly < 2; ++databaseOnly) {
        const LogCapture log;
        FailAllocationAfter(0);
        ItdbDatabase db{};
        ASSERT_EQ(OpeniTunesDBEx(path.c_str(), &db, databaseOnly ? &alone : nullptr), 0);
        counted[databaseOnly] = AllocationsCounted();
        EXPECT_EQ(log.Messages().size(), databaseOnly ? 0u : 2u);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
    EXPECT_EQ(counted[0], counted[1]);
}

// A workload of about 34 MB of records opened by the command-line host with
// 24 MiB of address space: the arena, the window and the host's table run
// out in turn, the open fails, the CLI says so in one line, and -k still
// lists what it kept. The host runs as a fresh program: a child of this one would
// inherit the memory earlier tests freed and the C library kept mapped,
// and find room in it under any limit.
TEST(AddressSpaceLimit, AnOpenThatRunsOutFailsWithWhatItKept) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own reservations count against the limit";
    TempDir dir;
    const std::string path = dir.File("workload.itdb");
    BuildWorkload(ShapeForTracks(20000)).WriteTo(path);
    const ProgramResult run =
        RunProgram("/bin/sh", {"-c", "ulimit -v 24576 && exec \"$0\" \"$@\"", ITDB_CLI_PATH, "-k", "-L", path});
    EXPECT_EQ(run.status, 1) << run.err;
    // One line says so, with the offset where memory ran out, one how many
    // tracks were kept, and one what the listing holds.
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(err.size(), 3u) << run.err;
    EXPECT_TRUE(std::regex_match(
        err[0], std::regex("itdb2m3u: cannot read database '" + path + "': out of memory at 0x[0-9A-F]{6,}")))
        << err[0];
    EXPECT_TRUE(std::regex_match(err[1], std::regex("itdb2m3u: read [0-9]+ tracks from the database"))) << err[1];
    EXPECT_EQ(err[2], "itdb2m3u: the listing holds only what was read before the failure");
    // The listing holds the tracks read before memory ran out.
    const std::vector<std::string> listed = Lines(run.out);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "[Items]");
    EXPECT_GT(listed.size(), 100u);
}

// Every allocation of a save of the sample, made to fail in turn: -1, a
// line in the log, and every file it leaves is whole. One row per way of
// saving: the options add the relative paths' own allocations; the
// history's table writes one file the same way.
TEST(EveryAllocationFailsInASave, NoFileIsLeftPartlyWritten) {
    OpenedDatabase db(Sample());
    ASSERT_EQ(db.Result(), 0);
    ItdbSaveOptions every{};
    every.size = sizeof every;
    every.format = ITDB_FORMAT_M3U8;
    every.paths = ITDB_PATHS_RELATIVE;
    every.no_master = 1;
    // The tracks table, the history's export with the most to compose.
    ItdbExportOptions table{};
    table.size = sizeof table;
    table.kind = ITDB_EXPORT_JSON_LINES;
    table.paths = ITDB_PATHS_RELATIVE;
    const struct {
        const char *name;
        const ItdbSaveOptions *options;  // null: SaveiTunesDB
        const char *prefix;
        const ItdbExportOptions *history = nullptr;  // instead: ExportiTunesDB into outdir
    } cases[] = {{"SaveiTunesDB", nullptr, nullptr},
                 {"EveryOption", &every, "/mnt/player"},
                 {"ExportiTunesDB", nullptr, "/mnt/player", &table}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto save = [&](const std::string &outdir) {
            if (c.history) return ExportiTunesDB(&db.Db(), (outdir + "/tracks.jsonl").c_str(), c.prefix, c.history);
            return c.options ? SaveiTunesDBEx(&db.Db(), outdir.c_str(), c.prefix, c.options)
                             : SaveiTunesDB(&db.Db(), outdir.c_str(), c.prefix);
        };
        TempDir dir;
        Globals quiet(0, 0);
        FailAllocationAfter(0);
        ASSERT_EQ(save(dir.File("reference")), 0);
        const unsigned long allocations = AllocationsCounted();
        const Tree reference = TreeUnder(dir.File("reference"));
        ASSERT_GT(allocations, 0u);
        ASSERT_GE(reference.size(), 1u);

        unsigned long n = 1;
        for (;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
            const std::string outdir = dir.File("out" + std::to_string(n));
            LogCapture log;
            FailAllocationAfter(n);
            const int result = save(outdir);
            const bool failed = AllocationsCounted() >= n;
            FailAllocationAfter(0);
            if (!failed) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(TreeUnder(outdir), reference);
                break;
            }
            EXPECT_EQ(result, -1);
            ASSERT_FALSE(log.Messages().empty());
            for (const std::string &line : log.Messages())
                EXPECT_NE(line.find(": Cannot allocate memory"), std::string::npos) << line;
            // Nothing at all may have been made.
            const Tree left = std::filesystem::exists(outdir) ? TreeUnder(outdir) : Tree{};
            for (const auto &[name, contents] : left) {
                const auto whole = reference.find(name);
                ASSERT_NE(whole, reference.end()) << name;
                EXPECT_EQ(contents, whole->second) << name;
            }
        }
        EXPECT_EQ(n, allocations + 1);
    }
}

// One row per kind of file the reader takes.
INSTANTIATE_TEST_SUITE_P(Files, EveryAllocationFails,
                         testing::Values(FailingOpenCase{"sample", Sample},
                                         FailingOpenCase{"compressed_sample", CompressedSample},
                                         FailingOpenCase{"sample_indexed_after_the_walk", Sample, true}),
                         [](const testing::TestParamInfo<FailingOpenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace itdb::test

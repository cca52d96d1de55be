// OpeniTunesDBEx: its options and its report, each beginning with its own
// size, taken from hosts built against older and newer headers alike.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Two tracks, a playlist, and beside them a Play Counts and an On-The-Go
// file that both change what an open gives.
class PlayerTree {
public:
    PlayerTree() : dir_(BuildDatabase({{1, {{1, "One"}}}, {2, {{1, "Two"}}}}, {{"Library", {1, 2}, true}})) {
        dir_.Write("Play Counts", PlayCountsFile({{3}, {0}}));
        dir_.Write("OTGPlaylistInfo", OnTheGoFile({1, 0}));
    }
    const PlayerDirectory &Dir() const { return dir_; }
    const char *Database() {
        path_ = dir_.Database();
        return path_.c_str();
    }

private:
    PlayerDirectory dir_;
    std::string path_;
};

struct Outcome {
    int result = 0;
    std::size_t playlists = 0;
    std::uint32_t firstPlayCount = 0;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os) {
    *os << "{result " << o.result << ", playlists " << o.playlists << ", play_count " << o.firstPlayCount << "}";
}

template <typename Open>
Outcome OpenWith(Open open) {
    ItdbDatabase db{};
    Outcome o;
    o.result = open(db);
    o.playlists = ListOf(db.pFirstPlaylist).size();
    o.firstPlayCount = db.pFirstTrack ? db.pFirstTrack->header.play_count : 0;
    CloseiTunesDB(&db);
    return o;
}

constexpr Outcome kWithPlayerFiles = {0, 2, 3};
constexpr Outcome kDatabaseAlone = {0, 1, 0};

TEST(OpenOptions, DefaultsReadThePlayerFilesAndDatabaseOnlyReadsNone) {
    PlayerTree tree;
    const char *path = tree.Database();
    EXPECT_EQ(OpenWith([&](ItdbDatabase &db) { return OpeniTunesDB(path, &db); }), kWithPlayerFiles);
    EXPECT_EQ(OpenWith([&](ItdbDatabase &db) { return OpeniTunesDBEx(path, &db, nullptr); }), kWithPlayerFiles);
    ItdbOpenOptions options{};
    options.size = sizeof options;
    EXPECT_EQ(OpenWith([&](ItdbDatabase &db) { return OpeniTunesDBEx(path, &db, &options); }), kWithPlayerFiles);
    options.database_only = 1;
    EXPECT_EQ(OpenWith([&](ItdbDatabase &db) { return OpeniTunesDBEx(path, &db, &options); }), kDatabaseAlone);
}

// A host built against an older header passes a shorter struct (its members
// default), one built against a newer header a longer one, accepted while
// what this library does not know is zero.
TEST(OpenOptions, SizesOfOlderAndNewerHeaders) {
    PlayerTree tree;
    const char *path = tree.Database();
    struct alignas(ItdbOpenOptions) Longer {
        ItdbOpenOptions known;
        unsigned char unknown[16];
    };
    const struct {
        const char *name;
        std::size_t size;
        int databaseOnly;
        unsigned char unknownByte;
        Outcome outcome;
        const char *logged;
    } cases[] = {
        {"just the size", sizeof(std::size_t), 1, 0, kWithPlayerFiles, nullptr},
        {"up to database_only", offsetof(ItdbOpenOptions, report), 1, 0, kDatabaseAlone, nullptr},
        {"newer, unknown zero", sizeof(Longer), 1, 0, kDatabaseAlone, nullptr},
        {"newer, unknown set", sizeof(Longer), 0, 1, {-1, 0, 0}, "unknown open options"},
        {"below its own size", sizeof(std::size_t) - 1, 0, 0, {-1, 0, 0}, "unknown open options"},
        {"zero", 0, 0, 0, {-1, 0, 0}, "unknown open options"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Longer options{};
        options.known.size = c.size;
        options.known.database_only = c.databaseOnly;
        options.unknown[7] = c.unknownByte;
        const LogCapture log;
        EXPECT_EQ(OpenWith([&](ItdbDatabase &db) { return OpeniTunesDBEx(path, &db, &options.known); }), c.outcome);
        const std::vector<std::string> logged = LoggedIn(log, tree.Dir());
        EXPECT_EQ(logged, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

// The refused options touch nothing: no index is made.
TEST(OpenOptions, RefusedOptionsDoNothing) {
    PlayerTree tree;
    ItdbOpenOptions options{};
    ItdbDatabase db{};
    EXPECT_EQ(OpeniTunesDBEx(tree.Database(), &db, &options), -1);
    EXPECT_EQ(phItemSet, nullptr);
    EXPECT_EQ(db.pFirstTrack, nullptr);
}

// The report is filled as far as its size reaches, with zeros for what was
// not read, after a failed open too; a report below its own size is
// refused before anything is done.
TEST(OpenOptions, TheReportIsFilledAsFarAsItsSize) {
    PlayerTree tree;
    const std::string path = tree.Database();
    const std::string missing = tree.Dir().Path() + "/missing";
    ItdbPlaylist sentinel{};
    const struct {
        const char *name;
        std::string path;
        int databaseOnly;
        std::size_t size;
        int result;
        unsigned long playCounts;
        bool onTheGo;         // pFirstOnTheGo names the playlist read beside the database
        bool reached;         // the report's size reaches pFirstOnTheGo: else it stays as it was
        int code;             // its cause, where the size reaches it (-1: it does not)
        bool playCountsPath;  // play_counts_path names the file merged
    } cases[] = {
        {"whole", path, 0, sizeof(ItdbOpenReport), 0, 2, true, true, ITDB_E_NONE, true},
        {"database only", path, 1, sizeof(ItdbOpenReport), 0, 0, false, true, ITDB_E_NONE, false},
        {"a failed open", missing, 0, sizeof(ItdbOpenReport), -1, 0, false, true, ITDB_E_CANNOT_OPEN, false},
        {"as 0.3 made it", path, 0, offsetof(ItdbOpenReport, cause), 0, 2, true, true, -1, false},
        {"older, no playlist member", path, 0, offsetof(ItdbOpenReport, pFirstOnTheGo), 0, 2, false, false, -1, false},
        {"just the size", path, 0, sizeof(std::size_t), 0, 77, false, false, -1, false},
        {"below its own size", path, 0, sizeof(std::size_t) - 1, -1, 77, false, false, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ItdbOpenReport report{};
        report.size = c.size;
        report.play_counts = 77;
        report.pFirstOnTheGo = &sentinel;
        report.cause.code = -1;
        report.play_counts_path = "stale";
        ItdbOpenOptions options{};
        options.size = sizeof options;
        options.database_only = c.databaseOnly;
        options.report = &report;
        ItdbDatabase db{};
        const LogCapture log;
        EXPECT_EQ(OpeniTunesDBEx(c.path.c_str(), &db, &options), c.result);
        EXPECT_EQ(report.size, c.size);
        EXPECT_EQ(report.play_counts, c.playCounts);
        const std::vector<ItdbPlaylist *> playlists = ListOf(db.pFirstPlaylist);
        const ItdbPlaylist *expected = !c.reached ? &sentinel : c.onTheGo ? playlists.at(1) : nullptr;
        EXPECT_EQ(report.pFirstOnTheGo, expected);
        EXPECT_EQ(report.cause.code, c.code);
        if (c.playCountsPath)
            EXPECT_EQ(std::string(report.play_counts_path), tree.Dir().Path() + "/Play Counts");
        else if (c.code != -1)
            EXPECT_EQ(report.play_counts_path, nullptr);
        else
            EXPECT_STREQ(report.play_counts_path, "stale");
        if (c.size < sizeof(std::size_t)) {
            EXPECT_EQ(LoggedIn(log, tree.Dir()), std::vector<std::string>{"unknown open report"});
        }
        CloseiTunesDB(&db);
    }
}

}  // namespace
}  // namespace itdb::test

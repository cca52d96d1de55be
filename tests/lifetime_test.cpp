// Opening and closing a database over and over must give back every byte:
// the heap in use after each close is what it was after the first.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/address_sanitizer.h"
#include "common/log.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// glibc keeps a per-thread cache of freed blocks that its figures count as
// in use, so they drift by some hundred bytes a round with nothing leaked.
// Without the sanitizer's exact count, the test runs again in a copy of
// this program with that cache off. True when that copy ran (and the
// caller has nothing more to do).
bool RanWithExactHeapFigures() {
#ifdef ITDB_ADDRESS_SANITIZER
    return false;
#else
    constexpr const char *kNoCache = "glibc.malloc.tcache_count=0";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, kNoCache)) return false;

    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string noCache = std::string("GLIBC_TUNABLES=") + (tunables ? std::string(tunables) + ":" : "") + kNoCache;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        // The copy must not overwrite this run's report either.
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0 && std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0)
            env.push_back(*e);
    }
    env.push_back(noCache.data());
    env.push_back(nullptr);
    // The program's own path (under valgrind, /proc/self/exe names the tool).
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find this program's path";
        return true;
    }
    char *argv[] = {self, filter.data(), nullptr};

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execve(self, argv, env.data());
        _exit(127);
    }
    int status = -1;
    EXPECT_GT(child, 0);
    if (child > 0) {
        EXPECT_EQ(waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run with glibc's cache off failed (wait status " << status << ")";
    return true;
#endif
}

constexpr int kRounds = 12;

struct Counts {
    std::size_t tracks;
    std::size_t playlists;
};

Counts OpenCheckClose(ItdbDatabase &db, const std::string &path) {
    EXPECT_EQ(OpeniTunesDB(path.c_str(), &db), 0);
    const Counts counts{ListOf(db.pFirstTrack).size(), ListOf(db.pFirstPlaylist).size()};
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    EXPECT_EQ(db.pFirstTrack, nullptr);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
    EXPECT_EQ(phItemSet, nullptr);
    return counts;
}

// The heap after each of kRounds open-close rounds on one handle, then on
// a fresh handle each round, against the heap after a first round (which
// may set up what the C library keeps for good: stream buffers, converter
// tables).
void ExpectNoGrowth(const std::string &path, Counts expected) {
    if (RanWithExactHeapFigures()) return;
    if (!HeapIsMeasurable()) GTEST_SKIP() << "the heap in use cannot be measured under this allocator";
    Globals quiet(0, 0);
    ItdbDatabase warmup{};
    OpenCheckClose(warmup, path);

    std::vector<std::size_t> oneHandle;
    std::vector<std::size_t> freshHandles;
    oneHandle.reserve(kRounds);
    freshHandles.reserve(kRounds);
    const std::size_t baseline = HeapInUse();
    ItdbDatabase db{};
    for (int i = 0; i < kRounds; ++i) {
        const Counts c = OpenCheckClose(db, path);
        oneHandle.push_back(HeapInUse());
        ASSERT_EQ(c.tracks, expected.tracks);
        ASSERT_EQ(c.playlists, expected.playlists);
    }
    for (int i = 0; i < kRounds; ++i) {
        {
            auto fresh = std::make_unique<ItdbDatabase>();
            OpenCheckClose(*fresh, path);
        }
        freshHandles.push_back(HeapInUse());
    }
    EXPECT_EQ(oneHandle, std::vector<std::size_t>(kRounds, baseline));
    EXPECT_EQ(freshHandles, std::vector<std::size_t>(kRounds, baseline));
}

TEST(Lifetime, LargeRealDatabaseOpensAndClosesWithoutGrowth) {
    const std::string path = RealDatabase("desktop-1172tracks.itdb");
    if (path.empty()) GTEST_SKIP() << "no ../shared/realdb/desktop-1172tracks.itdb";
    ExpectNoGrowth(path, {1172, 13});
}

TEST(Lifetime, SampleDatabaseOpensAndClosesWithoutGrowth) { ExpectNoGrowth(ITDB_SAMPLE_DATABASE, {5, 3}); }

// What the Play Counts added to each track is kept with the open database:
// its close gives it back with the records. A database without them is
// opened between, so that nothing of the first open is still held when the
// figure is taken.
TEST(Lifetime, ThePlaysSinceTheSyncGoWithTheClose) {
    if (RanWithExactHeapFigures()) return;
    if (!HeapIsMeasurable()) GTEST_SKIP() << "the heap in use cannot be measured under this allocator";
    std::vector<TrackDef> tracks;
    for (std::uint32_t id = 1; id <= 200; ++id) tracks.push_back({id, {{1, "Song"}}});
    const PlayerDirectory dir(BuildDatabase(tracks, {}));
    dir.Write("Play Counts", PlayCountsFile(std::vector<PlayCountEntry>(200, PlayCountEntry{2, 1000})));
    Globals quiet(0, 0);
    ItdbDatabase db{};
    OpenCheckClose(db, dir.Database());
    OpenCheckClose(db, ITDB_SAMPLE_DATABASE);
    const std::size_t baseline = HeapInUse();
    ItdbOpenReport report{};
    ItdbOpenOptions options = OptionsReportingTo(report);
    ASSERT_EQ(OpeniTunesDBEx(dir.Database().c_str(), &db, &options), 0);
    ASSERT_NE(report.since_sync, nullptr);
    EXPECT_EQ(report.since_sync[199].plays, 2u);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    EXPECT_EQ(HeapInUse(), baseline);
}

// A failed open builds records too; its close must give them all back.
TEST(Lifetime, FailedOpensGiveBackWhatTheyBuilt) {
    if (RanWithExactHeapFigures()) return;
    if (!HeapIsMeasurable()) GTEST_SKIP() << "the heap in use cannot be measured under this allocator";
    const std::string text = ReadFile(ITDB_SAMPLE_DATABASE);
    std::vector<std::uint8_t> cut(text.begin(), text.begin() + static_cast<long>(text.size() * 3 / 4));
    TempDir dir;
    const std::string path = dir.File("cut.itdb");
    ChunkBuilder b;
    b.Append(cut);
    b.WriteTo(path);

    // Messages are dropped: keeping them would itself grow the heap.
    const DroppedLog dropLog;
    Globals quiet(0, 0);
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDB(path.c_str(), &db), -1);
    ASSERT_NE(db.pFirstTrack, nullptr);
    CloseiTunesDB(&db);
    std::vector<std::size_t> after;
    after.reserve(kRounds);
    const std::size_t baseline = HeapInUse();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(OpeniTunesDB(path.c_str(), &db), -1);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
        after.push_back(HeapInUse());
    }
    EXPECT_EQ(after, std::vector<std::size_t>(kRounds, baseline));
}

}  // namespace
}  // namespace itdb::test

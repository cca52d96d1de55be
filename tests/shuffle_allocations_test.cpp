// Memory that runs out while a shuffle's files are taken in: beside a
// database its stats are merged whole or not at all, the database's own
// records stay as they are, and the failure is reported as the machine's.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "player/shuffle_list.h"
#include "support/chunk_builder.h"
#include "support/failing_allocations.h"
#include "support/player_directory.h"
#include "support/shuffle_builder.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Adds up play_count along the database's linked track list. With the stats written below, of 2
// and 3 plays, a whole merge gives 5 and no merge gives 0; a merge that stopped after one track
// would give 2 or 3.
unsigned long PlaysOf(const ItdbDatabase &db) {
    unsigned long plays = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) plays += t->header.play_count;
    return plays;
}

TEST(ShuffleAllocationsFail, TheStatsAreMergedWholeOrNotAtAll) {
    const PlayerDirectory dir(BuildDatabase({{1, {{1, "One"}, {2, ":iPod_Control:Music:F00:A.mp3"}}},
                                             {2, {{1, "Two"}, {2, ":iPod_Control:Music:F00:B.mp3"}}}},
                                            {{"Library", {1, 2}, true}}));
    // The list names the files in the opposite order to the database's tracks, so pairing the two
    // by position would join the wrong ones.
    dir.Write("iTunesSD",
              BuildBdhsList({{"/iPod_Control/Music/F00/B.mp3"}, {"/iPod_Control/Music/F00/A.mp3"}}, {}).bytes);
    dir.Write("iTunesStats", BuildStats({{0, 2, 100, 0, 0}, {0, 3, 200, 1, 300}}).bytes);
    const std::string path = dir.Database();
    const ItdbOpenOptions alone = DatabaseOnlyOptions();

    // Zero lets every allocation through and starts the count afresh, so the two opens below are
    // counted separately.
    FailAllocationAfter(0);
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(path.c_str(), &db, &alone), 0);
    const unsigned long databaseAllocations = AllocationsCounted();
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    FailAllocationAfter(0);
    ASSERT_EQ(OpeniTunesDB(path.c_str(), &db), 0);
    const unsigned long allocations = AllocationsCounted();
    EXPECT_EQ(PlaysOf(db), 5u);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    ASSERT_GT(allocations, databaseAllocations);

    // Allocations up to databaseAllocations belong to opening the database alone. The loop fails
    // each later one in turn, up to the last that a full open makes; the assertion above keeps it
    // from passing without a single round.
    for (unsigned long n = databaseAllocations + 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " fails");
        const LogCapture log;
        ItdbOpenReport report;
        const ItdbOpenOptions options = OptionsReportingTo(report);
        FailAllocationAfter(n);
        const int result = OpeniTunesDBEx(path.c_str(), &db, &options);
        // Switched off before the checks, which allocate strings and vectors of their own.
        FailAllocationAfter(0);
        // The open still succeeds, because the database itself was read before memory ran out.
        EXPECT_EQ(result, 0);
        ASSERT_EQ(ListOf(db.pFirstTrack).size(), 2u);
        EXPECT_STREQ(db.pFirstTrack->strings.szTitle, "One");
        const unsigned long plays = PlaysOf(db);
        EXPECT_TRUE(plays == 0 || plays == 5) << plays;
        // The report has to agree with the records: both stats entries counted, or neither.
        EXPECT_EQ(report.shuffle_stats, plays == 5 ? 2u : 0u);
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
        if (plays == 5) {
            // Only the counts kept for the history went.
            EXPECT_NE(messages[0].find("no memory to keep the plays since the last sync"), std::string::npos)
                << messages[0];
            EXPECT_EQ(report.pFirstPlayerFileFailure, nullptr);
        } else {
            EXPECT_NE(messages[0].find("Cannot allocate memory"), std::string::npos) << messages[0];
            ASSERT_NE(report.pFirstPlayerFileFailure, nullptr);
            EXPECT_EQ(report.pFirstPlayerFileFailure->error, ENOMEM);
        }
        EXPECT_EQ(CloseiTunesDB(&db), 0);
    }
}

}  // namespace
}  // namespace itdb::test

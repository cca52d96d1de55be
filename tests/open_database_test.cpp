// One open database per process: a second handle is refused while one is
// open, and a host that closes after every open is never refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_services.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

ChunkBuilder OneTrack(std::uint32_t id, const std::string &title) {
    return BuildDatabase({{id, {{1, title}, {2, ":" + title + ".mp3"}}}}, {{"P", {id}}});
}

TEST(OpenDatabase, ASecondHandleIsRefusedAndTouchesNothing) {
    TempDir tmp;
    const std::string second = tmp.File("second.itdb");
    OneTrack(2, "Two").WriteTo(second);

    OpenedDatabase first(OneTrack(1, "One").Bytes());
    ASSERT_EQ(first.Result(), 0);
    void *const index = phItemSet;
    ItdbDatabase other{};
    {
        LogCapture log;
        EXPECT_EQ(OpeniTunesDB(second.c_str(), &other), -1);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_NE(log.Messages()[0].find("another database is open"), std::string::npos) << log.Messages()[0];
    }
    EXPECT_EQ(other.pFirstTrack, nullptr);
    EXPECT_EQ(other.pFirstPlaylist, nullptr);
    EXPECT_EQ(phItemSet, index);
    // Closing the other handle leaves the open one's index alone: its
    // export still finds its own track.
    EXPECT_EQ(CloseiTunesDB(&other), 0);
    EXPECT_EQ(phItemSet, index);
    ASSERT_NE(KORUSzHashGetValue(phItemSet, "1"), nullptr);
    EXPECT_EQ(KORUSzHashGetValue(phItemSet, "2"), nullptr);
    Globals quiet(0, 0);
    ASSERT_EQ(SaveiTunesDB(&first.Db(), tmp.File("out").c_str(), nullptr), 0);
    EXPECT_NE(ReadFile(tmp.File("out/P.m3u")).find("#title: One\n"), std::string::npos);
}

// Open and close, whatever the open returned, then the next handle: never
// refused.
TEST(OpenDatabase, AHostThatClosesAfterEveryOpenIsNeverRefused) {
    TempDir tmp;
    const std::string good = tmp.File("good.itdb");
    OneTrack(1, "One").WriteTo(good);
    const std::string missing = tmp.File("missing.itdb");
    LogCapture log;  // the failed opens' lines
    for (const std::string &path : {missing, good, missing, good}) {
        SCOPED_TRACE(path);
        ItdbDatabase db{};
        EXPECT_EQ(OpeniTunesDB(path.c_str(), &db), path == good ? 0 : -1);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
        EXPECT_EQ(phItemSet, nullptr);
    }
    // A failed open on a handle that is then opened again, unclosed.
    ItdbDatabase db{};
    EXPECT_EQ(OpeniTunesDB(missing.c_str(), &db), -1);
    EXPECT_EQ(OpeniTunesDB(good.c_str(), &db), 0);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

}  // namespace
}  // namespace itdb::test

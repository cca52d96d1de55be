// A byte-swapped database (every number big-endian, every code reversed,
// every text UTF-16BE) reads exactly as its little-endian twin: the same
// records, trace, log, listing and exported files, through any window and
// in the compressed form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "support/chunk_builder.h"
#include "support/compressed.h"
#include "support/observed_open.h"
#include "support/swapped_database.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Texts of every kind the store meets: none, short, odd in length, past
// the store's end, beyond the BMP, and a path.
std::vector<Database> SwapFixtures() {
    std::vector<Database> dbs = Fixtures();
    const ChunkBuilder texts =
        BuildDatabase({{0x01020304,
                        {{1, "Café ☕ 𝄞"}, {2, ":iPod_Control:Music:F01:ÄBC.mp3"}, {4, "A"}, {5, std::string(7, 'g')}},
                        0x0A0B0C0D,
                        0x0102,
                        44100}},
                      {{"Läuft", {0x01020304}, true}});
    dbs.push_back({"texts", texts.Bytes()});
    return dbs;
}

TEST(SwappedDatabase, ReadsAsItsLittleEndianTwin) {
    TempDir dir;
    bool sawReal = false;
    for (const Database &db : SwapFixtures()) {
        SCOPED_TRACE(db.name);
        sawReal = sawReal || db.name.find("tracks") != std::string::npos;
        const std::vector<std::uint8_t> swapped = SwappedDatabase(db.bytes);
        ASSERT_EQ(swapped.size(), db.bytes.size());
        ASSERT_EQ(std::string(swapped.begin(), swapped.begin() + 4), "dbhm");
        ASSERT_NE(swapped, db.bytes);
        Write(dir.File("little.itdb"), db.bytes);
        Write(dir.File("swapped.itdb"), swapped);
        const Outcome twin = FromFile(dir.File("little.itdb"), ReadKnobs{}, true);
        EXPECT_GT(twin.tracks, 0u);
        EXPECT_EQ(InMemory(swapped), InMemory(db.bytes));
        // Windows that split the prefix, a header copy and a text.
        for (const std::size_t fill : {std::size_t{1}, std::size_t{17}, std::size_t{1063}, kDefaultFill}) {
            SCOPED_TRACE("fill " + std::to_string(fill));
            EXPECT_EQ(FromFile(dir.File("swapped.itdb"), WithFill(fill), true), twin);
        }
    }
    if (!sawReal) GTEST_SKIP() << "../shared/realdb/ not found: compared on the built fixtures and the sample only";
}

// The header's prefix line shows the words as the file holds them (the
// compressed size): the rest of the trace, and everything else, is equal.
std::string AfterFirstChunkLine(const std::string &trace) {
    const std::size_t line = trace.find("]\n");
    return line == std::string::npos ? trace : trace.substr(line);
}

TEST(SwappedDatabase, CompressedReadsAsItsPlainTwin) {
    TempDir dir;
    for (const Database &db : SwapFixtures()) {
        SCOPED_TRACE(db.name);
        const std::vector<std::uint8_t> compressed = CompressedSwappedDatabase(db.bytes);
        Write(dir.File("plain.itdb"), WithLongHeader(db.bytes));
        Write(dir.File("compressed.itdb"), compressed);
        const Outcome expected = FromFile(dir.File("plain.itdb"), ReadKnobs{}, true);
        Outcome got = FromFile(dir.File("compressed.itdb"), ReadKnobs{}, true);
        EXPECT_EQ(AfterFirstChunkLine(got.trace), AfterFirstChunkLine(expected.trace));
        got.trace = expected.trace;
        EXPECT_EQ(got, expected);
    }
}

// What the records hold is the numbers, not their bytes: a swapped
// database that the reader took as little-endian would still compare equal
// with a swapper that did nothing, so the values are checked too.
TEST(SwappedDatabase, NumbersAndTextsComeOutRight) {
    const std::vector<Database> dbs = SwapFixtures();
    const Database &texts = dbs.back();
    OpenedDatabase db(SwappedDatabase(texts.bytes));
    ASSERT_EQ(db.Result(), 0);
    const ItdbTrack *t = db->pFirstTrack;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header.id, 0x01020304u);
    EXPECT_EQ(t->header.length, 0x0A0B0C0Du);
    EXPECT_EQ(t->header.bitrate, 0x0102u);
    EXPECT_EQ(t->header.sample_rate, 44100u);
    EXPECT_STREQ(t->strings.szTitle, "Café ☕ 𝄞");
    EXPECT_STREQ(t->strings.szPath, "/iPod_Control/Music/F01/ÄBC.mp3");
    ASSERT_NE(db->pFirstPlaylist, nullptr);
    EXPECT_STREQ(db->pFirstPlaylist->strings.szTitle, "Läuft");
    ASSERT_NE(db->pFirstPlaylist->pFirstItem, nullptr);
    EXPECT_EQ(db->pFirstPlaylist->pFirstItem->header.track_id, 0x01020304u);
}

}  // namespace
}  // namespace itdb::test

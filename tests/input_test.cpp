// The forward window and the compressed form: a walk through a window of
// any size gives what a walk over the whole file in memory gives; a
// compressed copy gives what its plain form gives; damaged streams, an
// inflation bomb and a file cut while it is read fail with their lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/address_sanitizer.h"
#include "common/allocator.h"
#include "host/host_services.h"
#include "reader/walk.h"
#include "support/compressed.h"
#include "support/failing_allocations.h"
#include "support/guarded_bytes.h"
#include "support/memory_walk.h"
#include "support/observed_open.h"
#include "support/read_knobs.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

std::string Hex6(std::size_t offset) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(offset));
    return buf;
}

std::uint32_t Load32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// From the smallest fill the walk allows to more than the largest file:
// fills that split every prefix, header copy and text at some chunk.
constexpr std::size_t kFills[] = {1, 2, 15, 16, 17, 71, 259, 1063, 1064, 4095, 65536, kDefaultFill, 4u << 20};

TEST(Window, GivesWhatAWalkOverTheWholeFileGives) {
    TempDir dir;
    bool sawReal = false;
    for (const Database &db : Fixtures()) {
        SCOPED_TRACE(db.name);
        sawReal = sawReal || db.name.find("tracks") != std::string::npos;
        const std::string path = dir.File("db.itdb");
        Write(path, db.bytes);
        const Outcome reference = InMemory(db.bytes);
        EXPECT_GT(reference.tracks, 0u);
        for (const std::size_t fill : kFills) {
            SCOPED_TRACE("fill " + std::to_string(fill));
            EXPECT_EQ(FromFile(path, WithFill(fill)), reference);
        }
    }
    if (!sawReal) GTEST_SKIP() << "../shared/realdb/ not found: compared on the built fixtures and the sample only";
}

TEST(Window, ReadsAChunkThatEndsExactlyAtTheFileEnd) {
    ChunkBuilder b;
    b.Database();
    b.Track(1, 1);
    b.String(1, std::string(2000, 'y'));
    TempDir dir;
    Write(dir.File("db.itdb"), b.Bytes());
    for (const std::size_t fill : {std::size_t{1}, std::size_t{1000}, b.Size() - 16, b.Size()}) {
        const Outcome o = FromFile(dir.File("db.itdb"), WithFill(fill));
        EXPECT_EQ(o.result, 0) << fill;
        EXPECT_EQ(o.log, std::vector<std::string>{}) << fill;
        EXPECT_EQ(o, InMemory(b.Bytes())) << fill;
    }
}

// A header or total length of 0x7FFFFFFF is malformed, read nowhere.
TEST(Window, HugeLengthsAllocateNothingLarge) {
    for (const char *code : {"mhit", "mhod", "mhzz"}) {
        ChunkBuilder b;
        b.Database();
        const std::size_t at = b.Chunk(code, 16, 16, 1);
        b.Put32(at + 4, 0x7FFFFFFF);
        b.Put32(at + 8, 0x7FFFFFFF);
        TempDir dir;
        Write(dir.File("db.itdb"), b.Bytes());
        const Outcome o = FromFile(dir.File("db.itdb"), ReadKnobs{});
        EXPECT_EQ(o.result, -1) << code;
        EXPECT_EQ(o.log, std::vector<std::string>{"itunesdb(N): malformed chunk at " + Hex6(at)}) << code;
        const std::vector<std::uint8_t> compressed = Compress(b.Bytes());
        Write(dir.File("db.itdb"), compressed);
        const Outcome c = FromFile(dir.File("db.itdb"), ReadKnobs{});
        EXPECT_EQ(c.result, -1) << code;
        const std::size_t longAt = at + kCompressedHeaderLength - 0x68;
        EXPECT_EQ(c.log, std::vector<std::string>{"itunesdb(N): malformed chunk at " + Hex6(longAt)}) << code;
    }
}

// Failing the reader's working memory (the window's buffer; for a
// compressed file also the inflater's input and state) ends the open with
// its line and -1, wherever among the open's allocations it comes.
TEST(Window, ReportsWorkingMemoryThatCannotBeAllocated) {
    TempDir dir;
    const std::vector<std::uint8_t> sample = Bytes(ReadFile(ITDB_SAMPLE_DATABASE));
    Write(dir.File("plain.itdb"), sample);
    Write(dir.File("compressed.itdb"), Compress(sample));
    for (const char *name : {"plain.itdb", "compressed.itdb"}) {
        unsigned long workingFailures = 0;
        for (unsigned long n = 1;; ++n) {
            SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
            FailAllocationAfter(n);
            const Outcome o = FromFile(dir.File(name), ReadKnobs{});
            const bool working = FailedAllocationWasWorking();
            const bool failedOne = AllocationsCounted() >= n;
            FailAllocationAfter(0);
            if (!failedOne) break;  // every allocation of the open came before n
            if (!working) continue;
            ++workingFailures;
            EXPECT_EQ(o.result, -1);
            ASSERT_EQ(o.log.size(), 1u);
            EXPECT_TRUE(std::regex_match(
                o.log[0], std::regex("itunesdb\\(N\\): no memory to read the database at 0x[0-9A-F]{6}")))
                << o.log[0];
        }
        EXPECT_GT(workingFailures, 0u) << name;
    }
}

// The trace of a compressed copy is that of its plain form but for the
// database's own prefix line, which shows the words as the file holds them.
std::string AfterFirstChunkLine(const std::string &trace) {
    const std::size_t line = trace.find("]\n");
    return line == std::string::npos ? trace : trace.substr(line);
}

TEST(Compressed, GivesWhatItsPlainFormGives) {
    TempDir dir;
    std::vector<Database> dbs = Fixtures();
    // A database without strings, and a larger one.
    std::vector<TrackDef> tracks;
    for (std::uint32_t i = 1; i <= 300; ++i)
        tracks.push_back(
            {i, {{1, "Title " + std::to_string(i)}, {2, ":M:" + std::to_string(i) + ".mp3"}}, i, 128, 44100});
    dbs.push_back({"300 tracks", BuildDatabase(tracks, {{"All", {1, 2, 3}, true}}).Bytes()});
    for (const Database &db : dbs) {
        SCOPED_TRACE(db.name);
        const std::vector<std::uint8_t> plain = WithLongHeader(db.bytes);
        const std::vector<std::uint8_t> compressed = Compress(db.bytes);
        ASSERT_LT(compressed.size(), plain.size());
        Write(dir.File("plain.itdb"), plain);
        Write(dir.File("compressed.itdb"), compressed);
        const Outcome expected = FromFile(dir.File("plain.itdb"), ReadKnobs{}, true);
        for (const std::size_t fill : {std::size_t{1}, std::size_t{1000}, kDefaultFill}) {
            SCOPED_TRACE("fill " + std::to_string(fill));
            Outcome got = FromFile(dir.File("compressed.itdb"), WithFill(fill), true);
            EXPECT_EQ(AfterFirstChunkLine(got.trace), AfterFirstChunkLine(expected.trace));
            got.trace = expected.trace;
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(Compressed, OnlyTheFlagAndAZlibHeaderMakeAFileCompressed) {
    const std::vector<std::uint8_t> compressed = Compress(Bytes(ReadFile(ITDB_SAMPLE_DATABASE)));
    struct Case {
        const char *name;
        std::size_t at;
        std::uint8_t value;
    };
    // Each one walks as a plain file: the zlib stream is then one
    // malformed chunk right after the header.
    const Case cases[] = {
        {"flag word 0", 0xA8, 0},
        {"flag word 2", 0xA8, 2},
        {"flag word 0x0101", 0xA9, 1},
        {"not deflate", kCompressedHeaderLength, 0x79},
        {"header check off", kCompressedHeaderLength + 1, static_cast<std::uint8_t>(compressed[0xAD] + 1)},
        {"not an mhbd", 3, 'x'},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = compressed;
        bytes[c.at] = c.value;
        Write(dir.File("db.itdb"), bytes);
        const Outcome got = FromFile(dir.File("db.itdb"), ReadKnobs{});
        EXPECT_EQ(got, InMemory(bytes));
        EXPECT_EQ(got.result, -1);
    }
}

// What the compressed sample's image is: its plain form, to compare
// damaged copies with.
struct Damage {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool allRecords;  // the damage shows only after the last chunk
};

TEST(Compressed, DamagedStreamsFailWithTheirLine) {
    const std::vector<std::uint8_t> plain = WithLongHeader(Bytes(ReadFile(ITDB_SAMPLE_DATABASE)));
    const std::vector<std::uint8_t> good = Compress(plain);
    const std::size_t stream = kCompressedHeaderLength;
    std::vector<Damage> cases;
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> b = good;
        b[at] ^= 0x55;
        return b;
    };
    cases.push_back({"a flipped byte in the deflate data", flipped(stream + (good.size() - stream) / 2), false});
    cases.push_back({"a flipped Adler-32", flipped(good.size() - 2), true});
    for (const std::size_t keep : {stream + 2, stream + 3, stream + (good.size() - stream) / 3, good.size() - 5,
                                   good.size() - 4, good.size() - 1}) {
        std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
        cases.push_back({"cut to " + std::to_string(keep) + " bytes", b, keep >= good.size() - 4});
    }
    for (const std::size_t extra : {std::size_t{1}, std::size_t{4096}}) {
        std::vector<std::uint8_t> b = good;
        b.resize(good.size() + extra, 0);
        cases.push_back({std::to_string(extra) + " bytes after the stream's end", b, true});
    }
    TempDir dir;
    Write(dir.File("plain.itdb"), plain);
    const Outcome whole = FromFile(dir.File("plain.itdb"), ReadKnobs{});
    for (const Damage &c : cases) {
        for (const std::size_t fill : {std::size_t{16}, kDefaultFill}) {
            SCOPED_TRACE(c.name + ", fill " + std::to_string(fill));
            Write(dir.File("db.itdb"), c.bytes);
            const Outcome o = FromFile(dir.File("db.itdb"), WithFill(fill));
            EXPECT_EQ(o.result, -1);
            ASSERT_EQ(o.log.size(), 1u);
            const std::regex line("itunesdb\\(N\\): compressed database damaged at 0x([0-9A-F]{6})");
            std::smatch m;
            ASSERT_TRUE(std::regex_match(o.log[0], m, line)) << o.log[0];
            const std::size_t at = std::stoul(m[1].str(), nullptr, 16);
            EXPECT_LE(at, plain.size());
            EXPECT_LE(o.tracks, whole.tracks);
            // Damage found at the stream's end keeps every record.
            if (c.allRecords) {
                EXPECT_EQ(at, plain.size());
                EXPECT_EQ(o.records, whole.records);
            }
        }
    }
}

TEST(Compressed, ABombStopsAtTheImageLimit) {
    // One unknown chunk whose step is 8 MiB of zeros: a stream of a few KiB.
    ChunkBuilder b;
    b.Database(0x13, kCompressedHeaderLength);
    b.Track(1, 1);
    b.String(1, "Before");
    b.Chunk("mhzz", 8u << 20, 0, 0);
    const std::vector<std::uint8_t> compressed = Compress(b.Bytes(), 9);
    ASSERT_LT(compressed.size(), 64u << 10);
    TempDir dir;
    Write(dir.File("db.itdb"), compressed);

    ReadKnobs limited;
    limited.imageLimit = 1u << 20;
    const Outcome o = FromFile(dir.File("db.itdb"), limited);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.log, std::vector<std::string>{"itunesdb(N): compressed database damaged at " + Hex6(1u << 20)});
    EXPECT_EQ(o.tracks, 1u);
    // The same stream within the limit reads.
    EXPECT_EQ(FromFile(dir.File("db.itdb"), ReadKnobs{}).result, 0);
}

// A file cut shorter between two refills: the walk stops at the first
// chunk past the cut with the read's line, and keeps what came before.
struct Cut {
    std::string path;
    off_t at;
    bool done = false;
};

void CutAfterFirstRead(int, std::uint64_t, void *context) {
    auto *cut = static_cast<Cut *>(context);
    if (cut->done) return;
    cut->done = true;
    ASSERT_EQ(truncate(cut->path.c_str(), cut->at), 0);
}

TEST(Window, AFileCutWhileReadFailsWithTheReadsLine) {
    std::vector<TrackDef> tracks;
    for (std::uint32_t i = 1; i <= 100; ++i)
        tracks.push_back(
            {i, {{1, "Title " + std::to_string(i)}, {2, ":M:" + std::to_string(i) + ".mp3"}}, i, 128, 44100});
    const std::vector<std::uint8_t> bytes = BuildDatabase(tracks, {{"All", {1, 2, 3}, true}}).Bytes();
    // The offsets of the mhit chunks; the cut falls on one well past the
    // first read.
    constexpr std::size_t kFill = 4096;
    std::vector<std::size_t> trackAt;
    for (std::size_t at = 0; at + 16 <= bytes.size();) {
        const bool string = bytes[at + 2] == 'o' && bytes[at + 3] == 'd';
        if (bytes[at + 2] == 'i' && bytes[at + 3] == 't') trackAt.push_back(at);
        at += Load32(bytes, at + (string ? 8 : 4));
    }
    std::size_t index = 0;
    while (trackAt[index] < 3 * (kFill + kLargestRun)) ++index;
    TempDir dir;
    Cut cut{dir.File("db.itdb"), static_cast<off_t>(trackAt[index])};
    Write(cut.path, bytes);
    ReadKnobs knobs = WithFill(kFill);
    knobs.afterRead = CutAfterFirstRead;
    knobs.hookContext = &cut;
    ItdbOpenReport report{};
    report.size = sizeof report;
    ItdbOpenOptions options{};
    options.size = sizeof options;
    options.report = &report;
    const TunedReads tuned(knobs);
    const Outcome o = Observe([&](ItdbDatabase &db) { return OpeniTunesDBEx(cut.path.c_str(), &db, &options); });
    EXPECT_TRUE(cut.done);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.log, std::vector<std::string>{"itunesdb(N): read failed at " + Hex6(trackAt[index])});
    // No read failed: the file ended before its size.
    EXPECT_EQ(report.failure, ITDB_FAILURE_READ_FAILED);
    EXPECT_EQ(report.failure_errno, 0);
    EXPECT_EQ(report.failure_offset, trackAt[index]);
    EXPECT_EQ(report.cause.code, ITDB_E_FILE_SHRANK);
    EXPECT_EQ(report.cause.system_errno, 0);
    EXPECT_EQ(report.cause.offset, trackAt[index]);
    EXPECT_EQ(report.cause.path, cut.path);
    EXPECT_EQ(o.tracks, index);
    // Every track before the cut is whole: its strings are in the listing.
    const std::vector<std::uint8_t> before(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(trackAt[index]));
    EXPECT_EQ(o.listing, InMemory(before).listing);
}

#if defined(ITDB_ADDRESS_SANITIZER)
// The sanitizer sees only the bytes of the last fetch, whether the window
// read them for it or held them already: a handler that reads past what it
// asked for is caught on both ways.
TEST(Window, OnlyTheFetchedBytesAreVisibleOnBothWays) {
    TempDir dir;
    const std::string path = dir.File("bytes");
    Write(path, std::vector<std::uint8_t>(std::size_t{64} << 10, 0x5A));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FileSource file(fd, std::uint64_t{64} << 10);
        Window window(file, 4096);
        struct Step {
            std::uint32_t offset;
            std::size_t n;
        };
        const std::uint8_t *previous = nullptr;
        std::size_t previousLength = 0;
        // The first fetch reads; the next ones are held already; the last
        // one reads on.
        for (const Step step : {Step{0, 16}, Step{100, 40}, Step{1000, 16}, Step{20000, 16}}) {
            SCOPED_TRACE(step.offset);
            const bool held = window.FetchIfHeld(step.offset, step.n) != nullptr;
            EXPECT_EQ(held, step.offset == 100 || step.offset == 1000);
            if (!held) {
                ASSERT_EQ(window.Fetch(step.offset, step.n), step.n);
            }
            const std::uint8_t *data = window.Data();
            EXPECT_FALSE(__asan_region_is_poisoned(const_cast<std::uint8_t *>(data), step.n));
            EXPECT_TRUE(__asan_address_is_poisoned(data + step.n));
            if (previous) {
                EXPECT_TRUE(__asan_address_is_poisoned(previous + previousLength - 1));
            }
            previous = data;
            previousLength = step.n;
        }
    }
    close(fd);
}
#endif

}  // namespace
}  // namespace itdb::test

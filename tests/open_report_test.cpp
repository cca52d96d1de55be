// Why an open failed, as its report says it through the C interface: the
// kind, the errno and the offset of the first cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "support/compressed.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Lays out good, cut, empty, foreign and special files in a temporary directory, opens them
// through OpeniTunesDBEx and compares the whole report with what a table row expects. WriteBytes
// makes the fixtures and OpenReported runs the open on a report filled with stale values, so a
// member the library leaves alone shows up as a mismatch. The second test misuses handles instead
// of files. Only one database can be open at a time, so a handle has to be closed before the next
// open that should succeed.
void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // The data pointer of an empty vector may be null, so the write is skipped; fopen has by then
    // made the file of 0 bytes that the Empty row needs.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The report goes back by value, which copies cause.path as a pointer only; callers compare its
// text before they close the handle.
ItdbOpenReport OpenReported(const std::string &path, ItdbDatabase &db, int *result) {
    ItdbOpenReport report{};
    report.size = sizeof report;
    report.failure = -1;  // every member is written
    report.failure_errno = -1;
    // Rows without damage expect offset 0, so a 77 left in place fails them.
    report.failure_offset = 77;
    report.cause = {-1, -1, 77, "stale"};
    ItdbOpenOptions options{};
    options.size = sizeof options;
    options.database_only = 1;
    options.report = &report;
    *result = OpeniTunesDBEx(path.c_str(), &db, &options);
    return report;
}

TEST(OpenReport, SaysWhyTheOpenFailed) {
    TempDir tmp;
    const std::vector<std::uint8_t> whole =
        BuildDatabase({{1, {{1, "One"}, {2, ":Music:one.mp3"}}, 1000, 128, 44100}}, {{"All", {1}, true}}).Bytes();
    WriteBytes(tmp.File("good"), whole);
    WriteBytes(tmp.File("empty"), {});
    WriteBytes(tmp.File("text"), {'#', 'E', 'X', 'T', 'M', '3', 'U', '\n', 'n', 'o', '\n', 'x', 'y', 'z', '1', '2'});
    WriteBytes(tmp.File("short"), {'m', 'h', 'b'});
    // The cut comes after the lengths were written, so the chunks at the end declare more bytes
    // than the file holds.
    WriteBytes(tmp.File("cut"), {whole.begin(), whole.end() - 10});
    std::vector<std::uint8_t> compressed = Compress(whole);
    // Shortened after compression: the loss hits the compressed stream, not the database that was
    // packed into it.
    compressed.resize(compressed.size() - 3);
    WriteBytes(tmp.File("compressed"), compressed);
    // Nothing opens the other end, so an open that waited for a writer would hang the test instead
    // of failing it.
    mkfifo(tmp.File("fifo").c_str(), 0666);
    // A file of 4 GiB, holes all but its first bytes.
    const int large = open(tmp.File("large").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(large, 0);
    ASSERT_EQ(write(large, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    // 2^32 is 4294967296, one more than 32 bits can count. A file system that refuses the size
    // clears sparse, and only the row that needs this file is left out.
    const bool sparse = ftruncate(large, off_t{1} << 32) == 0;
    close(large);

    // The two errno columns differ on purpose: Directory expects EISDIR in failure_errno but 0 in
    // the cause, while Missing expects ENOENT in both because the system's own open failed.
    const struct {
        const char *name;
        std::string path;
        int failure;
        int error;
        unsigned long long offset;
        // The same as every report says it: a refusal borrows no errno.
        int code;
        int systemErrno;
    } cases[] = {
        {"Read", tmp.File("good"), ITDB_FAILURE_NONE, 0, 0, ITDB_E_NONE, 0},
        {"Missing", tmp.File("missing"), ITDB_FAILURE_CANNOT_OPEN, ENOENT, 0, ITDB_E_CANNOT_OPEN, ENOENT},
        {"UnderAFile", tmp.File("good") + "/x", ITDB_FAILURE_CANNOT_OPEN, ENOTDIR, 0, ITDB_E_CANNOT_OPEN, ENOTDIR},
        {"Directory", tmp.Path().string(), ITDB_FAILURE_NOT_REGULAR_FILE, EISDIR, 0, ITDB_E_IS_DIRECTORY, 0},
        {"Fifo", tmp.File("fifo"), ITDB_FAILURE_NOT_REGULAR_FILE, 0, 0, ITDB_E_NOT_REGULAR_FILE, 0},
        {"Empty", tmp.File("empty"), ITDB_FAILURE_EMPTY, 0, 0, ITDB_E_EMPTY, 0},
        {"Text", tmp.File("text"), ITDB_FAILURE_NOT_A_DATABASE, 0, 0, ITDB_E_NOT_A_DATABASE, 0},
        {"ShorterThanAChunk", tmp.File("short"), ITDB_FAILURE_NOT_A_DATABASE, 0, 0, ITDB_E_NOT_A_DATABASE, 0},
        {"Cut", tmp.File("cut"), ITDB_FAILURE_DAMAGED, 0, 0, ITDB_E_DAMAGED, 0},
        {"CompressedCut", tmp.File("compressed"), ITDB_FAILURE_COMPRESSED_DAMAGED, 0, 0, ITDB_E_COMPRESSED_DAMAGED, 0},
        {"FourGibibytes", tmp.File("large"), ITDB_FAILURE_TOO_LARGE, EFBIG, 0, ITDB_E_TOO_LARGE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure == ITDB_FAILURE_TOO_LARGE && !sparse) continue;
        const LogCapture quiet;
        ItdbDatabase db{};
        int result = 0;
        const ItdbOpenReport report = OpenReported(c.path, db, &result);
        EXPECT_EQ(result, c.failure == ITDB_FAILURE_NONE ? 0 : -1);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_EQ(report.failure_errno, c.error);
        // A damaged file names where: the last chunk, which runs past the end.
        if (c.failure == ITDB_FAILURE_DAMAGED || c.failure == ITDB_FAILURE_COMPRESSED_DAMAGED) {
            EXPECT_GT(report.failure_offset, 0u);
            EXPECT_LE(report.failure_offset, WithLongHeader(whole).size());
        } else {
            EXPECT_EQ(report.failure_offset, c.offset);
        }
        EXPECT_EQ(report.cause.code, c.code);
        EXPECT_EQ(report.cause.system_errno, c.systemErrno);
        // Both views of the failure have to agree on the place, also in the damaged rows, where
        // the exact offset is not pinned down.
        EXPECT_EQ(report.cause.offset, report.failure_offset);
        if (c.code == ITDB_E_NONE)
            EXPECT_EQ(report.cause.path, nullptr);
        else
            EXPECT_STREQ(report.cause.path, c.path.c_str());
        // Runs after refused opens too; the Read row would otherwise leave its database open and
        // the following rows would be refused for that.
        CloseiTunesDB(&db);
    }
    // Comes after the loop so that the other rows have run and been judged before the test is
    // marked as skipped.
    if (!sparse) GTEST_SKIP() << "no file of 4 GiB can be made here";
}

// A caller's mistakes are named too, and the open then touches nothing.
TEST(OpenReport, SaysWhenTheHandleCannotBeOpened) {
    TempDir tmp;
    BuildDatabase({{1, {{1, "One"}}}}, {}).WriteTo(tmp.File("db"));
    const LogCapture quiet;
    ItdbDatabase first{};
    int result = 0;
    // This database stays open on purpose: both refusals below depend on it.
    ASSERT_EQ(OpenReported(tmp.File("db"), first, &result).failure, ITDB_FAILURE_NONE);
    ItdbDatabase second{};
    EXPECT_EQ(OpenReported(tmp.File("db"), second, &result).failure, ITDB_FAILURE_ANOTHER_OPEN);
    EXPECT_EQ(result, -1);
    // The handle is in use and a database is open, so two refusals would fit; the one about the
    // handle itself is reported.
    EXPECT_EQ(OpenReported(tmp.File("db"), first, &result).failure, ITDB_FAILURE_HANDLE_NOT_EMPTY);
    EXPECT_EQ(result, -1);
    CloseiTunesDB(&first);
    CloseiTunesDB(&second);
}

}  // namespace
}  // namespace itdb::test

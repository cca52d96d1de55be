// Reads that a signal interrupts and reads that return fewer bytes than
// asked, as network and user-space file systems give them: the check for
// the compressed form and the window read on through both, and the open
// gives what it gives on a local disk.
//
// The test program's own read(2) and pread(2) stand in front of the C
// library's while a test asks for awkward reads; the library's objects are
// linked into this program, so its calls come here first.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "support/compressed.h"
#include "support/test_support.h"

namespace {

bool g_awkward = false;
unsigned long g_calls = 0;
constexpr std::size_t kMostBytes = 3;

// Every other call is interrupted before it reads anything; the others
// read at most kMostBytes.
bool Interrupted() {
    if (!g_awkward || ++g_calls % 2 == 0) return false;
    errno = EINTR;
    return true;
}

std::size_t Shortened(std::size_t n) { return g_awkward ? std::min(n, kMostBytes) : n; }

}  // namespace

extern "C" ssize_t read(int fd, void *buffer, std::size_t n) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, void *, std::size_t)>(dlsym(RTLD_NEXT, "read"));
    if (Interrupted()) return -1;
    return real(fd, buffer, Shortened(n));
}

extern "C" ssize_t pread(int fd, void *buffer, std::size_t n, off_t offset) {
    static const auto real = reinterpret_cast<ssize_t (*)(int, void *, std::size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    if (Interrupted()) return -1;
    return real(fd, buffer, Shortened(n), offset);
}

namespace itdb::test {
namespace {

// What an open leaves: its result, the log, and the records' bytes.
struct Outcome {
    int result;
    std::vector<std::string> log;
    std::string records;
};

Outcome Open(const std::string &path, bool awkward) {
    const LogCapture log;
    ItdbDatabase db{};
    g_awkward = awkward;
    g_calls = 0;
    const int result = OpeniTunesDB(path.c_str(), &db);
    const unsigned long calls = g_calls;
    g_awkward = false;
    if (awkward) {
        EXPECT_GT(calls, 100u) << "the awkward reads were not used";
    }
    Outcome o{result, log.Messages(), {}};
    for (const ItdbTrack *t : ListOf(db.pFirstTrack)) {
        o.records.append(reinterpret_cast<const char *>(&t->header), sizeof t->header);
        o.records += t->strings.szTitle ? t->strings.szTitle : "(none)";
    }
    for (const ItdbPlaylist *p : ListOf(db.pFirstPlaylist))
        for (const ItdbPlaylistItem *i : ListOf(p->pFirstItem))
            o.records.append(reinterpret_cast<const char *>(&i->header), sizeof i->header);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    return o;
}

TEST(InterruptedReads, OpenAsOnALocalDisk) {
    const std::string text = ReadFile(ITDB_SAMPLE_DATABASE);
    const std::vector<std::uint8_t> plain(text.begin(), text.end());
    TempDir dir;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    for (const Case &c : {Case{"plain", plain}, Case{"compressed", Compress(plain)}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".itdb");
        ChunkBuilder b;
        b.Append(c.bytes);
        b.WriteTo(path);
        const Outcome expected = Open(path, false);
        ASSERT_EQ(expected.result, 0);
        ASSERT_FALSE(expected.records.empty());
        const Outcome got = Open(path, true);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.log, expected.log);
        EXPECT_TRUE(got.records == expected.records);
    }
}

}  // namespace
}  // namespace itdb::test

// Databases and paths built to break the reader: files cut anywhere, chunk
// lengths at every edge, and paths that are not regular files. Each must
// give the documented result and log line, and leave a handle that closes.
//
// Each file is also walked from guarded bytes that end at an inaccessible
// page, so that a read past its end faults instead of going unseen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host_services.h"
#include "support/another_user.h"
#include "support/guarded_bytes.h"
#include "support/memory_walk.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

std::uint32_t Load32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Store32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool EndsIn(const std::vector<std::uint8_t> &b, std::size_t at, const char *suffix) {
    return b[at + 2] == static_cast<std::uint8_t>(suffix[0]) && b[at + 3] == static_cast<std::uint8_t>(suffix[1]);
}

// The two code characters the walk dispatches on.
std::string KindAt(const std::vector<std::uint8_t> &b, std::size_t at) {
    return {static_cast<char>(b[at + 2]), static_cast<char>(b[at + 3])};
}

// A message with its source line replaced by N, for exact comparison.
std::string WithoutLine(const std::string &message) {
    const std::size_t open = message.find('(');
    std::size_t close = open;
    while (close != std::string::npos && close + 1 < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[close + 1])))
        ++close;
    if (open == std::string::npos || close == open || close + 1 >= message.size() || message[close + 1] != ')')
        return message;
    return message.substr(0, open + 1) + "N" + message.substr(close + 1);
}

// What the walk must make of a file, worked out independently from its
// framing alone: where it stops, and how many records come before.
struct Expected {
    int result = 0;
    std::string log;  // the one message, line number as N; empty for none
    std::size_t tracks = 0;
    std::size_t playlists = 0;
};

Expected Predict(const std::vector<std::uint8_t> &b) {
    Expected e;
    if (b.empty()) return {-1, "itunesdb(N): mmap failed", 0, 0};
    std::size_t offset = 0;
    while (offset < b.size()) {
        const std::size_t remaining = b.size() - offset;
        bool malformed = remaining < 16;
        if (!malformed) {
            const std::uint32_t step = Load32(b, offset + (EndsIn(b, offset, "od") ? 8 : 4));
            malformed = step < 16 || step > remaining || (EndsIn(b, offset, "bd") && remaining < 16 + 56);
            if (!malformed) {
                e.tracks += EndsIn(b, offset, "it") ? 1 : 0;
                e.playlists += EndsIn(b, offset, "yp") ? 1 : 0;
                offset += step;
                continue;
            }
        }
        e.result = -1;
        e.log = "itunesdb(N): malformed chunk at " + Hex6(offset);
        return e;
    }
    return e;
}

// The offsets of a well-formed file's chunks, in walk order.
std::vector<std::size_t> ChunkOffsets(const std::vector<std::uint8_t> &b) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at + 16 <= b.size();) {
        offsets.push_back(at);
        at += Load32(b, at + (EndsIn(b, at, "od") ? 8 : 4));
    }
    return offsets;
}

// Checks what a handle holds after it was closed.
void ExpectClosesCleanly(ItdbDatabase &db) {
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    EXPECT_EQ(db.pFirstTrack, nullptr);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
    EXPECT_EQ(phItemSet, nullptr);
}

void ExpectOutcome(const std::vector<std::uint8_t> &bytes, const TempDir &dir) {
    const Expected expected = Predict(bytes);
    const std::string path = dir.File("hostile.itdb");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    LogCapture log;
    ItdbDatabase db{};
    EXPECT_EQ(OpeniTunesDB(path.c_str(), &db), expected.result);
    if (expected.log.empty()) {
        EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    } else {
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(WithoutLine(log.Messages()[0]), expected.log);
    }
    // Records built before the fault stay until the close.
    EXPECT_EQ(ListOf(db.pFirstTrack).size(), expected.tracks);
    EXPECT_EQ(ListOf(db.pFirstPlaylist).size(), expected.playlists);
    ExpectClosesCleanly(db);
    if (bytes.empty()) return;

    // The same walk over the bytes in guarded memory.
    const GuardedBytes guarded(bytes);
    LogCapture guardedLog;
    ItdbDatabase inMemory{};
    phItemSet = KORUSzHashAlloc(1024);
    EXPECT_EQ(WalkImage(&inMemory, guarded.Data(), static_cast<std::uint32_t>(guarded.Size())), expected.result);
    EXPECT_EQ(ListOf(inMemory.pFirstTrack).size(), expected.tracks);
    ExpectClosesCleanly(inMemory);
}

// A small database with every chunk kind the walk knows and one it does not.
std::vector<std::uint8_t> EveryKind() {
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(1);
    b.Track(1, 2, 0x270, 1000, 128, 44100);
    b.String(1, "Title");
    b.String(2, ":Music:a.mp3");
    b.Chunk("mhia", 0x58, 0x58, 0);
    b.ListSet(2);
    b.PlaylistList(1);
    b.Playlist(1, 1, true);
    b.String(1, "Library");
    b.PlaylistItem(1);
    b.String(100, "item");
    return b.Bytes();
}

struct Database {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The sample, the built fixture and whichever real databases are present.
std::vector<Database> Databases() {
    std::vector<Database> dbs;
    auto add = [&](const std::string &name, const std::string &path) {
        const std::string text = ReadFile(path);
        dbs.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
    };
    add("sample", ITDB_SAMPLE_DATABASE);
    dbs.push_back({"every kind", EveryKind()});
    for (const char *real : {"small-2tracks.itdb", "desktop-1172tracks.itdb"}) {
        const std::string path = RealDatabase(real);
        if (!path.empty()) add(real, path);
    }
    return dbs;
}

TEST(HostileInput, WholeDatabasesMatchThePrediction) {
    // The oracle itself: whole files walk to the end with every record.
    TempDir dir;
    for (const Database &db : Databases()) {
        SCOPED_TRACE(db.name);
        const Expected e = Predict(db.bytes);
        EXPECT_EQ(e.result, 0);
        EXPECT_GT(e.tracks, 0u);
        ExpectOutcome(db.bytes, dir);
    }
}

TEST(HostileInput, DatabasesCutShort) {
    TempDir dir;
    for (const Database &db : Databases()) {
        std::vector<std::size_t> cuts;
        for (std::size_t k = 0; k < 64; ++k) cuts.push_back(db.bytes.size() * k / 64);
        for (std::size_t n = 1; n < 16; ++n) cuts.push_back(n);  // inside the first prefix
        cuts.push_back(db.bytes.size() - 1);
        for (std::size_t cut : cuts) {
            SCOPED_TRACE(db.name + " cut to " + std::to_string(cut) + " bytes");
            ExpectOutcome(std::vector<std::uint8_t>(db.bytes.begin(), db.bytes.begin() + static_cast<long>(cut)), dir);
        }
    }
}

TEST(HostileInput, ChunkLengthsAtTheEdges) {
    TempDir dir;
    for (const Database &db : Databases()) {
        // The first chunk of every kind the file holds, known or not.
        std::vector<std::size_t> firsts;
        std::set<std::string> seen;
        for (std::size_t at : ChunkOffsets(db.bytes))
            if (seen.insert(KindAt(db.bytes, at)).second) firsts.push_back(at);
        EXPECT_GE(seen.size(), 8u) << db.name;
        for (const std::size_t at : firsts) {
            const std::string kind = KindAt(db.bytes, at);
            const auto toEnd = static_cast<std::uint32_t>(db.bytes.size() - at);
            const std::uint32_t values[] = {0, 1, 15, 16, 0x7FFFFFFF, 0xFFFFFFFF, toEnd, toEnd + 1};
            // The header length, and for a string chunk the total length,
            // which is the one the walk steps by.
            std::vector<std::size_t> fields = {4};
            if (kind == "od") fields.push_back(8);
            for (std::size_t field : fields) {
                for (std::uint32_t value : values) {
                    SCOPED_TRACE(db.name + ": m?" + kind + " at " + Hex6(at) + ", word " + std::to_string(field) +
                                 " = " + std::to_string(value));
                    std::vector<std::uint8_t> bytes = db.bytes;
                    Store32(bytes, at + field, value);
                    ExpectOutcome(bytes, dir);
                }
            }
        }
    }
}

TEST(HostileInput, StringChunkReachingPastTheEnd) {
    // The last string chunk of a file claims one byte more than is left,
    // or the whole address space.
    TempDir dir;
    for (const Database &db : Databases()) {
        std::size_t last = 0;
        for (std::size_t at : ChunkOffsets(db.bytes))
            if (EndsIn(db.bytes, at, "od")) last = at;
        if (!last) continue;
        for (std::uint32_t value : {static_cast<std::uint32_t>(db.bytes.size() - last + 1), 0xFFFFFFF0u}) {
            SCOPED_TRACE(db.name + ": total length " + std::to_string(value));
            std::vector<std::uint8_t> bytes = db.bytes;
            Store32(bytes, last + 8, value);
            ASSERT_EQ(Predict(bytes).log, "itunesdb(N): malformed chunk at " + Hex6(last));
            ExpectOutcome(bytes, dir);
        }
    }
}

struct PathCase {
    std::string name;
    std::string path;
    std::string log;  // line number as N
};

void ExpectRefused(const PathCase &c) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ItdbDatabase db{};
    EXPECT_EQ(OpeniTunesDB(c.path.c_str(), &db), -1);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(WithoutLine(log.Messages()[0]), c.log);
    ExpectClosesCleanly(db);
}

std::string OpenFailure(const std::string &path) {
    return "itunesdb: OpeniTunesDB(N) - failed to open(" + path + ", O_RDONLY, S_IRUSR)\n";
}

TEST(HostileInput, PathsThatAreNotRegularFiles) {
    TempDir dir;
    const std::string file = dir.File("file.itdb");
    ChunkBuilder b;
    b.Database();
    b.WriteTo(file);
    const PathCase cases[] = {
        {"directory", dir.Path().string(), "itunesdb(N): mmap failed"},
        {"character device", "/dev/null", "itunesdb(N): mmap failed"},
        {"missing file", dir.File("missing.itdb"), OpenFailure(dir.File("missing.itdb"))},
        {"missing directory", dir.File("no/such.itdb"), OpenFailure(dir.File("no/such.itdb"))},
        {"through a file", file + "/x", OpenFailure(file + "/x")},
        {"empty path", "", OpenFailure("")},
    };
    for (const PathCase &c : cases) ExpectRefused(c);
}

TEST(HostileInput, FifoDoesNotHang) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.itdb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Should the open block waiting for a writer, the watchdog becomes one,
    // which lets it return, and the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        rescued = true;
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    });
    ExpectRefused({"fifo", fifo, "itunesdb(N): mmap failed"});
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(rescued) << "opening a FIFO blocked until a writer came";
}

// Exit codes of the unprivileged child.
enum ChildStatus {
    kChildPassed = 0,
    kReadableRefused = 1,
    kUnreadableOpened = 2,
    kWrongMessage = 3,
    kNotClean = 4,
    kCannotDropPrivileges = 77,
};

int OpenAsNobody(const std::string &readable, const std::string &unreadable) {
    if (!BecomeNobody()) return kCannotDropPrivileges;
    ItdbDatabase db{};
    if (OpeniTunesDB(readable.c_str(), &db) != 0) return kReadableRefused;
    CloseiTunesDB(&db);
    LogCapture log;
    if (OpeniTunesDB(unreadable.c_str(), &db) != -1) return kUnreadableOpened;
    if (log.Messages().size() != 1 || WithoutLine(log.Messages()[0]) != OpenFailure(unreadable)) return kWrongMessage;
    if (CloseiTunesDB(&db) != 0 || db.pFirstTrack || db.pFirstPlaylist || phItemSet) return kNotClean;
    return kChildPassed;
}

TEST(HostileInput, UnreadableFile) {
    const ReachableTempDir dir;
    if (!dir.Unreachable().empty()) GTEST_SKIP() << dir.Unreachable();
    // Traversable by anyone, so that only the file's own mode refuses.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string readable = dir.File("readable.itdb");
    const std::string unreadable = dir.File("unreadable.itdb");
    ChunkBuilder b;
    b.Database();
    b.Track(1);
    b.WriteTo(readable);
    b.WriteTo(unreadable);
    fs::permissions(readable, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(unreadable, fs::perms::none);

    if (geteuid() != 0) {
        ExpectRefused({"mode 000", unreadable, OpenFailure(unreadable)});
        return;
    }
    // Root reads any file: try it as nobody, in a child.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(OpenAsNobody(readable, unreadable));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root and cannot switch to uid " << kNobody << ": mode 000 not tested";
    const char *what[] = {"passed", "a readable file was refused", "a mode 000 file was opened", "the log line differs",
                          "the handle did not close cleanly"};
    EXPECT_EQ(WEXITSTATUS(status), kChildPassed)
        << (WEXITSTATUS(status) < 5 ? what[WEXITSTATUS(status)] : "unexpected exit status");
}

// The instrument the tests rely on: guarded bytes end at a page that
// cannot be read, start after one, and hold the bytes given.
TEST(HostileInput, GuardedBytesBoundTheFile) {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const GuardedBytes guarded(bytes);
    const std::uint8_t *data = guarded.Data();
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + guarded.Size()), bytes);

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes.size();
    EXPECT_EQ(end % page, 0u) << "the bytes must end where a page ends";
    // The pages on both sides are mapped without any access.
    std::ifstream maps("/proc/self/maps");
    bool after = false;
    bool before = false;
    const std::uintptr_t firstPage = reinterpret_cast<std::uintptr_t>(data) / page * page;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t lo = 0;
        std::uintptr_t hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        if (lo <= end && end < hi) after = std::string(perms) == "---p";
        if (lo <= firstPage - 1 && firstPage - 1 < hi) before = std::string(perms) == "---p";
    }
    EXPECT_TRUE(after);
    EXPECT_TRUE(before);
}

}  // namespace
}  // namespace itdb::test

// Shared helpers of the tests: a temporary directory, log capture, an open
// database that closes itself, and the location of the real databases.
#pragma once

#include <cstdarg>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "itunesdb.h"
#include "support/chunk_builder.h"

namespace itdb::test {

class TempDir {
public:
    TempDir();  // in TMPDIR
    explicit TempDir(const std::filesystem::path &parent);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &Path() const { return path_; }
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Where the test program's log hook (support/log_hook.cpp) sends what the
// library logs: to the system log, unless a LogCapture or a DroppedLog
// lives.
void RouteLogMessage(int priority, const char *format, std::va_list args);

// Collects what the library logs, formatted, while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    const std::vector<std::string> &Messages() const;
};

// Drops what the library logs while it lives.
class DroppedLog {
public:
    DroppedLog();
    ~DroppedLog();
    DroppedLog(const DroppedLog &) = delete;
    DroppedLog &operator=(const DroppedLog &) = delete;
};

// Writes what the library logs to the descriptor fd while it lives, each
// message a line beginning "log ", without asking for memory: for a child
// whose memory or descriptors run out on purpose.
class LogToDescriptor {
public:
    explicit LogToDescriptor(int fd);
    ~LogToDescriptor();
    LogToDescriptor(const LogToDescriptor &) = delete;
    LogToDescriptor &operator=(const LogToDescriptor &) = delete;
};

// Sets the globals for one test and restores them.
class Globals {
public:
    Globals(int debug, int printResult);
    ~Globals();

private:
    int debug_;
    int printResult_;
};

// A handle opened from bytes written to a temporary file; closed at the end.
class OpenedDatabase {
public:
    explicit OpenedDatabase(const std::vector<std::uint8_t> &bytes);
    explicit OpenedDatabase(const std::string &path);
    ~OpenedDatabase();
    OpenedDatabase(const OpenedDatabase &) = delete;
    OpenedDatabase &operator=(const OpenedDatabase &) = delete;
    ItdbDatabase *operator->() { return &db_; }
    ItdbDatabase &Db() { return db_; }
    int Result() const { return result_; }

private:
    TempDir dir_;
    ItdbDatabase db_{};
    int result_;
};

std::string ReadFile(const std::string &path);

// Everything under root: relative path -> contents, or a mark for what is
// not a regular file ("<directory>", "<symlink TARGET>", "<other>").
using Tree = std::map<std::string, std::string>;
Tree TreeUnder(const std::filesystem::path &root);

// The names of the entries of dir.
std::set<std::string> FileNames(const std::filesystem::path &dir);

// "0x" and the offset in six or more upper-case hex digits, as the trace
// and the log print offsets.
std::string Hex6(std::size_t offset);

// Bytes the allocator has handed out and not had back: the sanitizer's
// exact count in its build, glibc's figures otherwise.
std::size_t HeapInUse();
// Whether HeapInUse sees allocations at all: it does not when another
// allocator stands in for the C library's (valgrind's, for one).
bool HeapIsMeasurable();

// The path of a real database in ../shared/realdb/ (seen from the project
// root); empty when absent, and then the test skips visibly. With
// ITDB_REQUIRE_REALDB=1 in the environment an absent one also fails the
// test that asked for it.
std::string RealDatabase(const std::string &name);

template <typename Record>
std::vector<Record *> ListOf(Record *head) {
    std::vector<Record *> out;
    for (; head; head = head->pNext) out.push_back(head);
    return out;
}

}  // namespace itdb::test

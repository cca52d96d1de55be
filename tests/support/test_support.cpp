/*
 * Gives tests scratch directories, steerable logging, opened databases, directory snapshots and
 * heap figures. RouteLogMessage sends a message where the shared g_route points; the log guards
 * set that route when built and set it to the system log when destroyed, whatever it was before,
 * so they do not nest. OpenedDatabase can write bytes into its own TempDir, and its handle is
 * closed before that directory goes.
 */
#include "support/test_support.h"

#include <malloc.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/address_sanitizer.h"

#ifdef ITDB_ADDRESS_SANITIZER
// From the sanitizer runtime (not every compiler ships its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace itdb::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path &parent) {
    // mkdtemp replaces the X's in place, so the template must be a writable string, which then
    // holds the real name.
    std::string pattern = (parent / "itdb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write permission from the directory, and its entries could not be
    // removed without it. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

namespace {

enum class LogRoute { kSystemLog, kCapture, kDrop, kDescriptor };

LogRoute g_route = LogRoute::kSystemLog;
int g_logDescriptor = -1;
std::vector<std::string> g_messages;

}  // namespace

void RouteLogMessage(int priority, const char *format, std::va_list args) {
    switch (g_route) {
        case LogRoute::kSystemLog: vsyslog(priority, format, args); return;
        case LogRoute::kDrop: return;
        case LogRoute::kDescriptor: {
            char line[8200] = "log ";
            // Starts after "log " and holds back one byte for the newline: at most 8194 characters
            // fit, ending at index 8198, where the newline replaces the terminator.
            std::vsnprintf(line + 4, sizeof line - 5, format, args);
            // Measured from the buffer, because vsnprintf returns the uncut length when a message
            // is too long.
            std::size_t length = std::strlen(line);
            while (length > 4 && line[length - 1] == '\n') --length;
            line[length++] = '\n';
            (void)!write(g_logDescriptor, line, length);
            return;
        }
        case LogRoute::kCapture: {
            char buffer[8192];  // a message may hold a path of PATH_MAX bytes
            std::vsnprintf(buffer, sizeof buffer, format, args);
            g_messages.emplace_back(buffer);
            return;
        }
    }
}

LogCapture::LogCapture() {
    // Messages outlive their capture, so those of an earlier one are dropped here.
    g_messages.clear();
    g_route = LogRoute::kCapture;
}

LogCapture::~LogCapture() { g_route = LogRoute::kSystemLog; }

LogToDescriptor::LogToDescriptor(int fd) {
    g_logDescriptor = fd;
    g_route = LogRoute::kDescriptor;
}

LogToDescriptor::~LogToDescriptor() { g_route = LogRoute::kSystemLog; }

DroppedLog::DroppedLog() { g_route = LogRoute::kDrop; }

DroppedLog::~DroppedLog() { g_route = LogRoute::kSystemLog; }

const std::vector<std::string> &LogCapture::Messages() const { return g_messages; }

Globals::Globals(int debug, int printResult) : debug_(g_fDebug), printResult_(g_print_result) {
    g_fDebug = debug;
    g_print_result = printResult;
}

Globals::~Globals() {
    g_fDebug = debug_;
    g_print_result = printResult_;
}

OpenedDatabase::OpenedDatabase(const std::vector<std::uint8_t> &bytes) {
    const std::string path = dir_.File("test.itdb");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the open below reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    result_ = OpeniTunesDB(path.c_str(), &db_);
}

OpenedDatabase::OpenedDatabase(const std::string &path) { result_ = OpeniTunesDB(path.c_str(), &db_); }

OpenedDatabase::~OpenedDatabase() { CloseiTunesDB(&db_); }

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file sets the fail bit of s here, but str() still returns the empty text.
    s << in.rdbuf();
    return s.str();
}

Tree TreeUnder(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    Tree tree;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
        // Lexically: resolving a link would name what it points to instead.
        const std::string rel = e.path().lexically_relative(root).string();
        // Asked first, since is_directory and is_regular_file follow links and would report the
        // target's kind.
        if (e.is_symlink())
            tree[rel] = "<symlink " + fs::read_symlink(e.path()).string() + ">";
        else if (e.is_directory())
            tree[rel] = "<directory>";
        else if (e.is_regular_file())
            tree[rel] = ReadFile(e.path().string());
        else
            tree[rel] = "<other>";
    }
    return tree;
}

std::set<std::string> FileNames(const std::filesystem::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string Hex6(std::size_t offset) {
    // Room for "0x", the 16 digits of a 64-bit offset and the terminator; 0x110 gives "0x000110".
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%06zX", offset);
    return buf;
}

std::size_t HeapInUse() {
#ifdef ITDB_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

bool HeapIsMeasurable() {
    const std::size_t before = HeapInUse();
    // 64 KiB stays below glibc's default mmap threshold of 128 KiB; mapped blocks are not counted
    // in uordblks.
    void *block = std::malloc(64 * 1024);
    // Keeps the allocation from being optimised away.
    volatile char *touch = static_cast<char *>(block);
    touch[0] = 1;
    const std::size_t during = HeapInUse();
    std::free(block);
    // At least, not exactly: an allocator may round the block up or add its own header.
    return during >= before + 64 * 1024;
}

}  // namespace itdb::test

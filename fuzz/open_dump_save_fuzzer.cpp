// Fuzz target: every input is a database file and a mode byte, run through
// the whole life of a handle as a host would drive it: open, listing at the
// highest verbosity, export into a fresh directory (plainly, then with every
// option), the listening history's tables and scrobbler log there, close. The
// input's last byte is the mode. Its bit 0 set: the bytes before it are
// compressed as a player's compressed database before they are written
// (mutations then reach the walk through the inflater); clear, they are
// written as they are. Its bit 1 clear: the open traces (g_fDebug 1); set, it
// does not, so that the decoders' way without the trace is fuzzed too. Its
// bit 2 set: the player's own files stand beside the database: the input's
// first two u16 (little-endian) are the lengths of a Play Counts file and of
// an On-The-Go file, which follow in that order, and the rest is the
// database; the On-The-Go bytes are written as OTGPlaylistInfo and again as
// otgplaylistinfo_1, so that the numbering and the lookup in any case run
// too. The database's bytes are also walked from memory that ends at an
// inaccessible page, so that a read past their end faults.
//
// Beside the sanitizers it checks what a host relies on: the close leaves
// the handle and the index empty, and the export writes nothing outside
// the directory it was given.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/test_hooks.h"
#include "host/host_services.h"
#include "itunesdb.h"
#include "support/compressed.h"
#include "support/guarded_bytes.h"
#include "support/memory_walk.h"

namespace {

namespace fs = std::filesystem;

// Private to this process: the input file, and the export's directory a few
// levels down, so that a file written above it lands where it is seen.
fs::path g_work;
fs::path g_input;
// The player's own files, beside the input.
fs::path g_playCounts;
fs::path g_firstOnTheGo;
fs::path g_secondOnTheGo;
fs::path g_outdir;              // made by the export itself, removed after each input
std::vector<fs::path> g_above;  // the directories between g_work and g_outdir
constexpr int kLevelsAboveOutdir = 3;

void RemoveWorkDirectory() {
    std::error_code ec;
    fs::remove_all(g_work, ec);
}

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "open_dump_save_fuzzer: %s\n", what);
    std::fflush(stderr);
    RemoveWorkDirectory();  // libFuzzer keeps the input
    std::abort();
}

void WriteFile(const fs::path &path, const std::uint8_t *data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create the input file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Fail("cannot write the input file");
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// After the export's directory and the input are gone, only the directories
// above the export's may be left.
void CheckNothingElseWritten() {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(g_work, ec), end; !ec && it != end; it.increment(ec)) {
        const bool above = std::find(g_above.begin(), g_above.end(), it->path()) != g_above.end();
        if (above && it->is_directory() && !it->is_symlink()) continue;
        std::fprintf(stderr, "open_dump_save_fuzzer: left behind: %s\n", it->path().c_str());
        Fail("the export wrote outside its output directory");
    }
    if (ec) Fail("cannot list the work directory");
}

}  // namespace

// The library's log hook: messages are formatted, so their arguments are
// exercised, then dropped; a fuzzing run would otherwise flood the system
// log.
void itdb::LogMessageHook(int, const char *format, std::va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The trace and the listing are wanted for the code they run, not for
    // their text; libFuzzer reports on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) Fail("cannot point stdout at /dev/null");
    g_print_result = 3;

    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "itdb-fuzz-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) Fail("cannot make a work directory");
    g_work = pattern;
    g_input = g_work / "input.itdb";
    g_playCounts = g_work / "Play Counts";
    g_firstOnTheGo = g_work / "OTGPlaylistInfo";
    g_secondOnTheGo = g_work / "otgplaylistinfo_1";
    fs::path above = g_work;
    for (int i = 0; i < kLevelsAboveOutdir; ++i) g_above.push_back(above /= "up");
    fs::create_directories(above, ec);
    if (ec) Fail("cannot make a work directory");
    g_outdir = above / "out";
    std::atexit(RemoveWorkDirectory);
    return 0;
}

namespace {

constexpr std::uint8_t kCompressedMode = 1;
constexpr std::uint8_t kUntracedMode = 2;
constexpr std::uint8_t kPlayerFilesMode = 4;

// What an input stands for: a database file and, in the player files'
// mode, the player's own files beside it.
struct Files {
    std::vector<std::uint8_t> database;
    bool playerFiles = false;
    std::vector<std::uint8_t> playCounts;
    std::vector<std::uint8_t> onTheGo;
};

// Takes length bytes from p on (fewer when fewer are left before end).
std::vector<std::uint8_t> TakeFront(const std::uint8_t *&p, const std::uint8_t *end, std::size_t length) {
    length = std::min<std::size_t>(length, static_cast<std::size_t>(end - p));
    std::vector<std::uint8_t> taken(p, p + length);
    p += length;
    return taken;
}

// The database's bytes (before the mode byte, after the player's files),
// compressed when the mode says so and they open with a database header.
Files FilesOf(const std::uint8_t *data, std::size_t size) {
    Files files;
    if (size == 0) return files;
    const std::uint8_t mode = data[size - 1];
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size - 1;
    if ((mode & kPlayerFilesMode) != 0 && end - p >= 4) {
        files.playerFiles = true;
        const std::size_t playCounts = p[0] | static_cast<std::size_t>(p[1]) << 8;
        const std::size_t onTheGo = p[2] | static_cast<std::size_t>(p[3]) << 8;
        p += 4;
        files.playCounts = TakeFront(p, end, playCounts);
        files.onTheGo = TakeFront(p, end, onTheGo);
    }
    std::vector<std::uint8_t> bytes(p, end);
    files.database = bytes;
    if ((mode & kCompressedMode) == 0) return files;
    try {
        files.database = itdb::test::Compress(bytes);
    } catch (const std::exception &) {
        // No database header to keep in front of a stream.
    }
    return files;
}

void WalkGuarded(const std::vector<std::uint8_t> &bytes) {
    if (bytes.empty()) return;
    const itdb::test::GuardedBytes guarded(bytes);
    ItdbDatabase db{};
    if (phItemSet) KORUSzHashFree(phItemSet);
    phItemSet = KORUSzHashAlloc(1024);
    if (!phItemSet) Fail("cannot make the track index");
    itdb::WalkImage(&db, guarded.Data(), static_cast<std::uint32_t>(guarded.Size()));
    if (CloseiTunesDB(&db) != 0) Fail("CloseiTunesDB failed after the walk in memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    g_fDebug = size > 0 && (data[size - 1] & kUntracedMode) ? 0 : 1;
    const Files files = FilesOf(data, size);
    WriteFile(g_input, files.database.data(), files.database.size());
    if (files.playerFiles) {
        WriteFile(g_playCounts, files.playCounts.data(), files.playCounts.size());
        WriteFile(g_firstOnTheGo, files.onTheGo.data(), files.onTheGo.size());
        WriteFile(g_secondOnTheGo, files.onTheGo.data(), files.onTheGo.size());
    }

    ItdbDatabase db{};
    ItdbOpenReport report{};
    report.size = sizeof report;
    ItdbOpenOptions open{};
    open.size = sizeof open;
    open.report = &report;
    OpeniTunesDBEx(g_input.c_str(), &db, &open);
    // The records a failed open built are still walked by the listing and
    // the export, as they stay in the handle until it is closed.
    DumpiTunesDB(&db, nullptr);
    SaveiTunesDB(&db, g_outdir.c_str(), "/mnt/player");
    // Every option at once, beside the plain files: relative paths from a
    // prefix that does not exist, worked out as text.
    ItdbSaveOptions options{};
    options.size = sizeof options;
    options.format = ITDB_FORMAT_M3U8;
    options.paths = ITDB_PATHS_RELATIVE;
    options.no_master = 1;
    SaveiTunesDBEx(&db, g_outdir.c_str(), (g_work / "player").c_str(), &options);
    // The history's tables, every track a row, in both formats and path
    // modes.
    ItdbExportOptions table{};
    table.size = sizeof table;
    table.kind = ITDB_EXPORT_JSON_LINES;
    table.paths = ITDB_PATHS_RELATIVE;
    ExportiTunesDB(&db, (g_outdir / "tracks.jsonl").c_str(), (g_work / "player").c_str(), &table);
    table.kind = ITDB_EXPORT_CSV;
    table.paths = ITDB_PATHS_PREFIX;
    ExportiTunesDB(&db, (g_outdir / "tracks.csv").c_str(), "/mnt/player", &table);
    // The log has a line per play the Play Counts file claims: a few
    // thousand at most here, so that a count of billions costs no time.
    unsigned long long plays = 0;
    for (unsigned long i = 0; report.since_sync && i < report.play_counts; ++i) plays += report.since_sync[i].plays;
    if (plays <= 4096) ExportiTunesDB(&db, (g_outdir / ".scrobbler.log").c_str(), nullptr, nullptr);
    if (CloseiTunesDB(&db) != 0) Fail("CloseiTunesDB failed");

    if (db.pFirstTrack || db.pFirstPlaylist) Fail("the closed handle still holds records");
    if (phItemSet) Fail("the track index outlived the close");

    std::error_code ec;
    fs::remove_all(g_outdir, ec);
    for (const fs::path &path : {g_input, g_playCounts, g_firstOnTheGo, g_secondOnTheGo}) fs::remove(path, ec);
    CheckNothingElseWritten();
    WalkGuarded(files.database);
    return 0;
}

#ifdef ITDB_FUZZ_REPLAY_MAIN
// Replays inputs (files, or directories of them) without libFuzzer, so any
// compiler can build a reproducer.
#include <fstream>
#include <iterator>

namespace {

std::size_t Replay(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        std::exit(2);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            for (const fs::directory_entry &entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) replayed += Replay(entry.path());
        } else {
            replayed += Replay(arg);
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", replayed);
    return 0;
}
#endif

// The player's files beside a database made or placed to hurt the host: a
// terminal through a link, counts far past the file, files that outgrow
// the address space, no descriptors left, a file the user may not read.
// Each is opened by the library in a child set up for it and by the
// command-line host under the same conditions: the open's result, its log
// lines, the failures its report lists, and the host's exit status and
// lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/address_sanitizer.h"
#include "support/another_user.h"
#include "support/cli_runner.h"
#include "support/player_directory.h"
#include "support/player_files.h"
#include "support/shuffle_builder.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPlayCountsEntry = 0x1C;
constexpr std::uint32_t kHugeCount = 150000000;
constexpr std::uint32_t kOnTheGoEntries = 10000000;

// What the child runs under.
enum class Under {
    kNothing,
    kNoTerminal,         // a session of its own, with no controlling terminal
    kAddressSpaceLimit,  // little address space beyond what it has
    kNoDescriptors,      // the database takes the last descriptor
    kAnotherUser,        // as nobody when the test runs as root
};

struct ChildConditions {
    Under under;
    bool exec;  // the command-line host is about to run
};

// Bytes of address space mapped now, read without allocating.
std::size_t AddressSpace() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[64] = {};
    const ssize_t got = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) close(fd);
    std::size_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::size_t>(text[i] - '0');
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Only async-signal-safe calls: it runs between fork and exec.
bool Prepare(const void *context) {
    const ChildConditions &setup = *static_cast<const ChildConditions *>(context);
    switch (setup.under) {
        case Under::kNothing: return true;
        case Under::kNoTerminal: return setsid() >= 0;
        case Under::kAddressSpaceLimit: {
            // A fresh program starts small: 256 MiB is room to read the
            // database and far too little for a file's worth of records.
            const std::size_t room = std::size_t{64} << 20;
            const rlimit limit{setup.exec ? std::size_t{256} << 20 : AddressSpace() + room, RLIM_INFINITY};
            return setrlimit(RLIMIT_AS, &limit) == 0;
        }
        case Under::kNoDescriptors: {
            // The lowest free descriptor is the last allowed: the database
            // gets it, nothing after it gets one.
            if (setup.exec)
                for (int fd = 3; fd < 1024; ++fd) close(fd);
            const int lowest = dup(0);
            if (lowest < 0) return false;
            close(lowest);
            rlimit limit{};
            if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
            limit.rlim_cur = static_cast<rlim_t>(lowest) + 1;
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
        case Under::kAnotherUser: return !AnotherUser() || BecomeNobody();
    }
    return false;
}

// The library's side, in a child: every line it writes to the pipe.
int g_toParent = -1;

void Say(const char *format, ...) {
    char line[8300];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) (void)!write(g_toParent, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

struct LibraryRun {
    int status = -1;  // the child's: 0, or 77 when it could not be set up
    int result = -2;
    std::vector<std::string> logged;
    std::vector<std::pair<std::string, int>> failures;  // path, errno
    int onTheGo = -1;
    int terminal = -1;  // whether the child had a controlling terminal after the open
};

LibraryRun OpenInChild(const std::string &database, Under under) {
    LibraryRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_toParent = fds[1];
        const ChildConditions setup{under, false};
        if (under == Under::kNoDescriptors) {
            // The undefined-behaviour checker's first look at a class opens
            // a pipe: it looks at the reader's before no descriptor is left.
            const ItdbOpenOptions alone = DatabaseOnlyOptions();
            ItdbDatabase db{};
            OpeniTunesDBEx(database.c_str(), &db, &alone);
            CloseiTunesDB(&db);
        }
        if (!Prepare(&setup)) _exit(77);
        ItdbOpenReport report;
        const ItdbOpenOptions options = OptionsReportingTo(report);
        ItdbDatabase db{};
        int result = -2;
        {
            const LogToDescriptor log(fds[1]);
            result = OpeniTunesDBEx(database.c_str(), &db, &options);
        }
        const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        Say("terminal %d\n", tty >= 0 ? 1 : 0);
        Say("result %d\n", result);
        int onTheGo = 0;
        for (const ItdbPlaylist *p = report.pFirstOnTheGo; p; p = p->pNext) ++onTheGo;
        Say("onthego %d\n", onTheGo);
        for (const ItdbPlayerFileFailure *f = report.pFirstPlayerFileFailure; f; f = f->pNext)
            Say("failure %d %s\n", f->error, f->path);
        CloseiTunesDB(&db);
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    for (const std::string &line : Lines(said)) {
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "log") {
            run.logged.push_back(rest);
        } else if (word == "failure") {
            const std::size_t at = rest.find(' ');
            run.failures.emplace_back(rest.substr(at + 1), std::atoi(rest.c_str()));
        } else if (word == "result") {
            run.result = std::atoi(rest.c_str());
        } else if (word == "onthego") {
            run.onTheGo = std::atoi(rest.c_str());
        } else if (word == "terminal") {
            run.terminal = std::atoi(rest.c_str());
        }
    }
    return run;
}

// A log line as the rows give it: without "itunesdb(N): " (and whatever
// came before it), the directory's path as DIR.
std::string AsRowSaysIt(std::string line, const std::string &dir) {
    const std::size_t source = line.find("itunesdb(");
    if (source != std::string::npos) line = line.substr(line.find("): ", source) + 3);
    for (std::size_t at; (at = line.find(dir)) != std::string::npos;) line.replace(at, dir.size(), "DIR");
    return line;
}

// A terminal of this test's own: its slave's path, its master kept open.
class Terminal {
public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            if (const char *name = ptsname(master_)) path_ = name;
    }
    ~Terminal() {
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    const std::string &Path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// A file of size bytes that holds only head: the rest is a hole, which
// reads as zeros and takes no room.
void WriteSparse(const std::string &path, const ChunkBuilder &head, std::uint64_t size) {
    head.WriteTo(path);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

struct Row {
    const char *name;
    Under under;
    std::function<void(const PlayerDirectory &)> make;
    int result;
    std::vector<std::string> logged;                    // as AsRowSaysIt gives them
    std::vector<std::pair<std::string, int>> failures;  // name beside the database ("" its directory), errno
    int onTheGo;
    int cliStatus;
    std::vector<std::string> cliLines;  // the host's own lines among the rest
};

TEST(HostilePlayerFiles, EachIsLeftOutAndAFailureOfTheMachineIsReported) {
    const Terminal terminal;
    ASSERT_FALSE(terminal.Path().empty()) << "no pseudo-terminal could be made";
    const bool limitsHold = !kAddressSanitizer && HeapIsMeasurable();
    const auto link = [&](const char *name) {
        return [&terminal, name](const PlayerDirectory &dir) {
            fs::remove(dir.Path() + "/" + name);
            fs::create_symlink(terminal.Path(), dir.Path() + "/" + name);
        };
    };
    const Row rows[] = {
        {"APlayerFileLinkedToATerminal",
         Under::kNoTerminal,
         link("Play Counts"),
         0,
         {"DIR/Play Counts: not a regular file"},
         {},
         0,
         0,
         {}},
        {"TheDatabaseLinkedToATerminal",
         Under::kNoTerminal,
         link("iTunesDB"),
         -1,
         {"mmap failed"},
         {},
         0,
         1,
         {"itdb2m3u: cannot read database 'DIR/iTunesDB': not a regular file"}},
        {"ASparseFileDeclaringAHugeCount",
         Under::kAddressSpaceLimit,
         [](const PlayerDirectory &dir) {
             ChunkBuilder head = PlayCountsFile({});
             head.Put32(12, kHugeCount);
             WriteSparse(dir.Path() + "/Play Counts", head, 0x60 + std::uint64_t{kHugeCount} * kPlayCountsEntry);
         },
         0,
         {"DIR/Play Counts: 150000000 entries for 3 tracks: not merged"},
         {},
         0,
         0,
         {}},
        {"AnOnTheGoFileLargerThanTheAddressSpace",
         Under::kAddressSpaceLimit,
         [](const PlayerDirectory &dir) {
             dir.Write("OTGPlaylistInfo_1", OnTheGoFile({1}));
             WriteSparse(dir.Path() + "/OTGPlaylistInfo", OnTheGoFile({}, 0x14, 4, kOnTheGoEntries),
                         0x14 + std::uint64_t{kOnTheGoEntries} * 4);
         },
         0,
         {"no memory for the On-The-Go playlist of DIR/OTGPlaylistInfo: Cannot allocate memory"},
         {{"OTGPlaylistInfo", ENOMEM}},
         1,
         1,
         {"itdb2m3u: cannot read the player's file 'DIR/OTGPlaylistInfo': out of memory"}},
        {"NoDescriptorsLeft",
         Under::kNoDescriptors,
         [](const PlayerDirectory &dir) {
             dir.Write("Play Counts", PlayCountsFile({{1}, {2}, {3}}));
             dir.Write("OTGPlaylistInfo", OnTheGoFile({0}));
         },
         0,
         {"failed to open DIR/Play Counts: Too many open files",
          "failed to open DIR/OTGPlaylistInfo: Too many open files",
          "cannot read the directory DIR: Too many open files"},
         {{"Play Counts", EMFILE}, {"OTGPlaylistInfo", EMFILE}, {"", EMFILE}},
         0,
         1,
         {"itdb2m3u: cannot read the player's file 'DIR/Play Counts': Too many open files",
          "itdb2m3u: cannot read the player's file 'DIR/OTGPlaylistInfo': Too many open files",
          "itdb2m3u: cannot look for the player's files in 'DIR': Too many open files"}},
        {"AShufflesListTheUserMayNotRead",
         Under::kAnotherUser,
         [](const PlayerDirectory &dir) {
             dir.Write("iTunesSD", BuildBdhsList({{"/iPod_Control/Music/F00/A.mp3"}}, {}).bytes);
             dir.Write("iTunesStats", BuildStats({{0, 1}}).bytes);
             fs::permissions(dir.Path() + "/iTunesSD", fs::perms::none);
             fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                                             fs::perms::others_exec | fs::perms::others_read);
             fs::permissions(dir.Database(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         0,
         {"failed to open DIR/iTunesSD: Permission denied"},
         {{"iTunesSD", EACCES}},
         0,
         1,
         {"itdb2m3u: cannot read the player's file 'DIR/iTunesSD': Permission denied"}},
        {"AFileTheUserMayNotRead",
         Under::kAnotherUser,
         [](const PlayerDirectory &dir) {
             dir.Write("Play Counts", PlayCountsFile({{1}, {2}, {3}}));
             fs::permissions(dir.Path() + "/Play Counts", fs::perms::none);
             // Only the file's own mode refuses.
             fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                                             fs::perms::others_exec | fs::perms::others_read);
             fs::permissions(dir.Database(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         0,
         {"failed to open DIR/Play Counts: Permission denied"},
         {{"Play Counts", EACCES}},
         0,
         1,
         {"itdb2m3u: cannot read the player's file 'DIR/Play Counts': Permission denied"}},
    };
    std::vector<std::string> notRun;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.under == Under::kAddressSpaceLimit && !limitsHold) {
            notRun.push_back(std::string(row.name) + " (address-space limits count the checker's own mappings)");
            continue;
        }
        // Another user's row is in a directory that user can reach.
        std::optional<ReachableTempDir> place;
        if (row.under == Under::kAnotherUser && !place.emplace().Unreachable().empty()) {
            notRun.push_back(std::string(row.name) + " (" + place->Unreachable() + ")");
            continue;
        }
        const PlayerDirectory dir(BuildDatabase({{101, {{1, "One"}}}, {102, {{1, "Two"}}}, {103, {{1, "Three"}}}},
                                                {{"Library", {101, 102, 103}, true}}),
                                  place ? place->Path() : fs::temp_directory_path());
        ASSERT_NO_FATAL_FAILURE(row.make(dir));

        const LibraryRun library = OpenInChild(dir.Database(), row.under);
        if (library.status == 77) {
            notRun.push_back(std::string(row.name) + " (the child could not be set up)");
            continue;
        }
        ASSERT_EQ(library.status, 0);
        EXPECT_EQ(library.result, row.result);
        std::vector<std::string> logged;
        for (const std::string &line : library.logged) logged.push_back(AsRowSaysIt(line, dir.Path()));
        EXPECT_EQ(logged, row.logged);
        std::vector<std::pair<std::string, int>> failures;
        for (const auto &[path, error] : library.failures)
            failures.emplace_back(path == dir.Path() ? "" : AsRowSaysIt(path, dir.Path()).substr(4), error);
        EXPECT_EQ(failures, row.failures);
        EXPECT_EQ(library.onTheGo, row.onTheGo);
        EXPECT_EQ(library.terminal, 0) << "the open gave the child a controlling terminal";

        if (row.under == Under::kNoDescriptors && !limitsHold) {
            // The sanitizer's checks of the host's first virtual calls need
            // descriptors; under valgrind the limit is not the kernel's.
            notRun.push_back(std::string(row.name) + " through the command-line host (limits under a checker)");
            continue;
        }
        // Another user must be able to run the host where it is built at all.
        if (row.under == Under::kAnotherUser && AnotherUser() && RunCli({"--version"}, AnotherUser()).status != 0) {
            notRun.push_back(std::string(row.name) + " through the command-line host (user " + std::to_string(kNobody) +
                             " cannot run it)");
            continue;
        }
        const ChildConditions setup{row.under, true};
        // From -v 2 the library's lines come on standard error too.
        const ProgramResult cli = RunProgramSetUp(ITDB_CLI_PATH, {"-v", "2", dir.Database()}, Prepare, &setup);
        if (cli.status == 77 || cli.status == 126) {
            notRun.push_back(std::string(row.name) + " through the command-line host (it could not be set up)");
            continue;
        }
        EXPECT_EQ(cli.status, row.cliStatus) << cli.err;
        std::vector<std::string> cliLogged;
        std::vector<std::string> cliOwn;
        for (const std::string &line : Lines(cli.err))
            (line.find("itunesdb(") != std::string::npos ? cliLogged : cliOwn).push_back(AsRowSaysIt(line, dir.Path()));
        EXPECT_EQ(cliLogged, row.logged);
        for (const std::string &line : row.cliLines)
            EXPECT_NE(std::find(cliOwn.begin(), cliOwn.end(), line), cliOwn.end()) << line << "\n" << cli.err;
    }
    if (!notRun.empty()) GTEST_SKIP() << "not run: " << testing::PrintToString(notRun);
}

}  // namespace
}  // namespace itdb::test

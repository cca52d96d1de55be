// itdb2m3u interrupted while it exports a large database: every file is
// either the old one or the new one, complete, no temporary is left, and
// one line says how many files were written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "support/sample_player.h"
#include "support/test_support.h"
#include "support/workload.h"

extern char **environ;

namespace itdb::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::size_t CountOf(const std::string &text, const std::string &word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

struct Interrupted {
    int status = -1;  // exit status; -1 when a signal ended it
    std::string out;
    std::string err;
};

// Runs the CLI with args, standard output to errPath + ".out" (a file, so
// fully buffered unless the program says otherwise) and standard error to
// errPath, sends signal after delay (none when the delay is negative) or,
// with afterLines, once that many "creating" lines are out, and waits for it.
Interrupted RunAndSignal(const std::vector<std::string> &args, const std::string &errPath, int signal,
                         std::chrono::microseconds delay, std::size_t afterLines = 0) {
    const std::string outPath = errPath + ".out";
    std::vector<std::string> words = {ITDB_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Interrupted out;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return out;
    int status = 0;
    bool ended = false;
    if (afterLines > 0) {
        // Counted from the output itself, so that the run is cut between
        // two files however loaded the machine is.
        while (!ended && CountOf(ReadFile(outPath), "creating ") < afterLines) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) kill(pid, signal);
    } else if (delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, signal);
    }
    if (!ended) waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.out = ReadFile(outPath);
    out.err = ReadFile(errPath);
    return out;
}

TEST(CliInterruption, EveryFileIsOldOrNewAndNoTemporaryIsLeft) {
    TempDir tmp;
    const std::string database = tmp.File("large.itdb");
    BuildWorkload(ShapeForTracks(40000)).WriteTo(database);
    // The old files and the new ones differ in every entry.
    const std::string oldDir = tmp.File("old");
    const std::string newDir = tmp.File("new");
    const std::string err = tmp.File("err");
    ASSERT_EQ(RunAndSignal({"-q", "-p", "/old", database, oldDir}, err, 0, std::chrono::microseconds(-1)).status, 0);
    // The signal times fall mostly where the files are written, after the
    // read.
    Clock::time_point start = Clock::now();
    ASSERT_EQ(RunAndSignal({"-q", database}, err, 0, std::chrono::microseconds(-1)).status, 0);
    const auto read = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    start = Clock::now();
    ASSERT_EQ(RunAndSignal({"-q", "-p", "/new", database, newDir}, err, 0, std::chrono::microseconds(-1)).status, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const Tree oldFiles = TreeUnder(oldDir);
    const Tree newFiles = TreeUnder(newDir);
    ASSERT_EQ(oldFiles.size(), newFiles.size());
    ASSERT_GT(oldFiles.size(), 10u);

    const std::regex interrupted(
        "itdb2m3u: interrupted by (SIGINT|SIGTERM|SIGHUP): (no file was changed|([0-9]+) of ([0-9]+) files written, "
        "the others are as they were)\n");
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    constexpr int kTimedPoints = 20;
    // Three more points are set by the output, a quarter, half and three
    // quarters into the files, which no timing can miss.
    constexpr int kPoints = kTimedPoints + 3;
    int cut = 0;  // runs stopped while some files were new and others old
    for (int point = 0; point < kPoints; ++point) {
        SCOPED_TRACE("point " + std::to_string(point));
        const std::string outdir = tmp.File("out" + std::to_string(point));
        fs::copy(oldDir, outdir);
        const int signal = signals[point % 3];
        const std::size_t afterLines =
            point < kTimedPoints ? 0 : oldFiles.size() * static_cast<std::size_t>(point - kTimedPoints + 1) / 4;
        const Interrupted r = RunAndSignal(
            {"-v", "1", "-p", "/new", database, outdir}, err, signal,
            point < 2 ? read * point / 2 : read + (whole - read) * (point - 2) / (kTimedPoints - 4), afterLines);
        const Tree files = TreeUnder(outdir);
        // No file but the old and the new ones: no temporary, named or not.
        ASSERT_EQ(files.size(), oldFiles.size());
        std::size_t renewed = 0;
        for (const auto &[name, contents] : files) {
            SCOPED_TRACE(name);
            ASSERT_EQ(oldFiles.count(name), 1u);
            const bool isNew = contents == newFiles.at(name);
            EXPECT_TRUE(isNew || contents == oldFiles.at(name)) << "a file neither old nor new";
            renewed += isNew ? 1 : 0;
        }
        if (r.status == 0) {
            EXPECT_EQ(renewed, files.size());
            continue;
        }
        // A signal that comes before the program could set its handlers
        // ends it by the default action, before it wrote anything.
        if (r.status == -1) {
            EXPECT_EQ(renewed, 0u);
            continue;
        }
        EXPECT_EQ(r.status, 128 + signal) << r.err;
        std::smatch m;
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        ASSERT_TRUE(std::regex_match(last, m, interrupted)) << r.err;
        // The count is the number of files that are new.
        EXPECT_EQ(m[3].matched ? std::stoul(m[3].str()) : 0ul, renewed);
        if (m[4].matched) {
            EXPECT_EQ(std::stoul(m[4].str()), files.size());
        }
        // Each file made was announced, and the line is out although the
        // program was stopped: standard output is line-buffered.
        EXPECT_GE(CountOf(r.out, "creating "), renewed) << r.out;
        if (renewed > 0 && renewed < files.size()) ++cut;
    }
    // The points set by the output are cut inside the export at least.
    EXPECT_GE(cut, 3) << "no run was interrupted between two files (whole run " << whole.count() << " us)";
}

// Where the file system has no unnamed temporaries, a signal that comes
// while any writer fills its hidden temporary (the playlists', the
// history's, a copy's) removes it: the folder holds what it held before,
// one line says why the run ended, and the status is 128 + the signal.
// SIGPIPE, which a reader of standard output that went away sends, is one
// of them.
TEST(CliInterruption, EveryWritersNamedTemporaryGoesOnASignal) {
    TempDir tmp;
    const std::string player = MakePlayer(tmp.File("player"), {5000, 5000, 5000, 5000});
    // The playlists' files are written whole under held signals once they
    // fit their buffer: a large database has the signal come mid-file.
    const std::string large = tmp.File("large.itdb");
    BuildWorkload(ShapeForTracks(5000)).WriteTo(large);
    const std::string out = tmp.File("out");
    const struct {
        const char *writer;
        std::vector<std::string> args;
        const char *temporary;  // how its hidden temporary's name begins
        const char *owner;      // whose it says it is
    } cases[] = {
        {"playlists", {"-p", "/player", large, out}, ".tracks.m3u.", "libitunesdb"},
        {"scrobbler log", {"--scrobbler-log", out + "/scrobbler.log", player}, ".scrobbler.log.", "libitunesdb"},
        {"tracks table", {"--tracks", out + "/tracks.csv", player}, ".tracks.csv.", "libitunesdb"},
        {"copy", {"--music-only", "--copy-to", out, player}, ".Night Drive.mp3.", "itdb2m3u"},
    };
    const char *asan = std::getenv("ASAN_OPTIONS");
    for (const auto &c : cases) {
        // SIGKILL leaves the temporary, named as whose it is, for the next
        // run to remove.
        for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGKILL}) {
            SCOPED_TRACE(std::string(c.writer) + ", signal " + std::to_string(signal));
            fs::remove_all(out);
            fs::create_directories(out + "/The Examples/Samples");
            for (const char *old :
                 {"tracks.m3u", "scrobbler.log", "tracks.csv", "The Examples/Samples/Night Drive.mp3"})
                WriteText(out + "/" + old, "old");
            const Tree before = TreeUnder(out);
            std::vector<std::string> words = {
                std::string("LD_PRELOAD=") + ITDB_FAULTY_FILES_SHIM, "ITDB_NO_TMPFILE=1",
                "ITDB_RAISE_AT=" + std::to_string(signal) + ":" + c.temporary,
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
                ITDB_CLI_PATH};
            words.insert(words.end(), c.args.begin(), c.args.end());
            const ProgramResult r = RunProgram("/usr/bin/env", words);
            if (signal != SIGKILL) {
                EXPECT_EQ(r.status, 128 + signal) << r.err;
                const std::vector<std::string> lines = Lines(r.err);
                EXPECT_TRUE(!lines.empty() && lines.back().starts_with(std::string("itdb2m3u: interrupted by SIG") +
                                                                       sigabbrev_np(signal)))
                    << r.err;
                EXPECT_EQ(TreeUnder(out), before);
                continue;
            }
            EXPECT_EQ(r.status, -1) << r.err;
            Tree left = TreeUnder(out);
            std::vector<std::string> leftovers;
            for (const auto &[name, bytes] : left)
                if (before.count(name) == 0) leftovers.push_back(fs::path(name).filename().string());
            ASSERT_EQ(leftovers.size(), 1u);
            EXPECT_TRUE(std::regex_match(
                leftovers[0],
                std::regex(std::regex_replace(c.temporary, std::regex("\\."), "\\.") + c.owner + "-[A-Za-z0-9]{6}")))
                << leftovers[0];
            const ProgramResult again = RunCli(c.args);
            EXPECT_EQ(again.status, 0) << again.err;
            for (const auto &[name, bytes] : TreeUnder(out))
                EXPECT_TRUE(fs::path(name).filename().string()[0] != '.' || name == ".itdb2m3u-copies") << name;
        }
    }
}

// Interrupted on a terminal while the copy's progress line is on it: the
// line is ended first, so the message stands on a line of its own.
TEST(CliInterruption, TheProgressLineEndsBeforeTheMessage) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << "no pseudo-terminal could be made";
    const char *slave = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    ASSERT_NE(slave, nullptr);
    TempDir tmp;
    const std::string player = MakePlayer(tmp.File("player"), {5000, 5000, 5000, 5000});
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The signal comes as the second file's copy starts: the first one's
    // bytes have drawn the line.
    std::vector<std::string> words = {
        "/usr/bin/env",
        std::string("LD_PRELOAD=") + ITDB_FAULTY_FILES_SHIM,
        "ITDB_NO_TMPFILE=1",
        "ITDB_RAISE_AT=" + std::to_string(SIGINT) + ":.Morning Light.m4a.",
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
        ITDB_CLI_PATH,
        "--music-only",
        "--copy-to",
        tmp.File("out"),
        player};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave, O_WRONLY | O_NOCTTY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // What it wrote waits in the terminal: a few lines, read without
    // blocking once it has ended.
    std::string text;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << text;
    const std::size_t line = text.find("\ritdb2m3u: copying file 1 of 4, ");
    const std::size_t message = text.find("itdb2m3u: interrupted by SIGINT");
    ASSERT_NE(line, std::string::npos) << text;
    ASSERT_NE(message, std::string::npos) << text;
    EXPECT_LT(line, message);
    // The terminal makes each newline a carriage return and a newline.
    EXPECT_EQ(text.substr(message - 2, 2), "\r\n") << text;
}

}  // namespace
}  // namespace itdb::test

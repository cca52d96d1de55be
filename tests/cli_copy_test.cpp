// --copy-to: the player's music copied under real names, byte for byte,
// resumable, with the playlists pointing at the copies; sources and targets
// that fail, a full disk and an interruption.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/another_user.h"
#include "support/chunk_builder.h"
#include "support/cli_runner.h"
#include "support/plist_reader.h"
#include "support/sample_player.h"
#include "support/test_support.h"
#include "support/workload.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

const std::string kSample = ITDB_SAMPLE_DATABASE;

// The sample's music tracks: where each is on the player, where its copy
// goes by the default layout.
struct Copy {
    std::string source;
    std::string name;
};
const std::vector<Copy> kCopies = {
    {"/iPod_Control/Music/F01/ABCD.mp3", "The Examples/Samples/Night Drive.mp3"},
    {"/iPod_Control/Music/F02/EFGH.m4a", "The Examples/Samples/Morning Light.m4a"},
    {"/iPod_Control/Music/F03/IJKL.mp3", "Zo\xC3\xAB/Voyages/Caf\xC3\xA9 Ol\xC3\xA9.mp3"},
    {"/iPod_Control/Music/F04/MNOP.mp3",
     "\xE6\xAD\x8C\xE6\x89\x8B/\xE6\x9D\xB1\xE4\xBA\xAC/"
     "\xE5\xA4\x9C\xE3\x81\xAE\xE6\xAD\x8C.mp3"},
};

// Bytes of the files at the music tracks' paths, each of its own size.
const std::vector<std::size_t> kMusicSizes = {3000, 3001, 3002, 3003};

std::string Repeat(const std::string &piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string LastLine(const std::string &text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The CLI run in a child that first calls setup (false: it does not run),
// stderr read line by line as it comes, each line handed to onLine with the
// child's pid.
struct ChildRun {
    bool ran = false;
    int status = -1;  // exit status, -1 when killed
    int signal = 0;   // the signal that ended it
    std::string err;
};

ChildRun RunInChild(const std::vector<std::string> &command, const std::function<bool()> &setup,
                    const std::function<void(const std::string &, pid_t)> &onLine = {}) {
    ChildRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    std::vector<std::string> words = command;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        close(pipeFds[0]);
        const int null = open("/dev/null", O_RDWR);
        if (!setup()) _exit(125);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(pipeFds[1], 2) < 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            run.err += line + "\n";
            if (onLine) onLine(line, pid);
        }
    }
    run.err += pending;
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return run;
    run.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 125);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// The name of the copy folder's list of its copies.
const std::string kList = ".itdb2m3u-copies";

// The files under root, each read whole, but the copy folder's list.
Tree Files(const std::string &root) {
    Tree tree = TreeUnder(root);
    tree.erase(kList);
    return tree;
}

// A real player's tree (scripts/make-player-tree: tones made by sox), its
// music copied and checked byte for byte, a second run that copies nothing,
// and the playlists opening the copies from wherever the copies and the
// playlists are moved together, with the player gone.
TEST(CliCopy, RealAudioCopiedExactlyWithPlaylistsThatOpenTheCopies) {
    if (!HaveSox()) GTEST_SKIP() << "sox is missing: no player tree made";
    TempDir tmp;
    const std::string player = tmp.File("player");
    const ProgramResult made = MakePlayerTree(player);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string music = tmp.File("library/music");
    const std::string out = tmp.File("library/playlists");

    ProgramResult r = RunCli({"--music-only", "--copy-to", music, "-f", "m3u8", "-r", player, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 4 files (0.8 MB), 0 already there, 0 not on the player");
    Tree expected;
    for (const Copy &c : kCopies) {
        expected[c.name] = ReadFile(player + c.source);
        ASSERT_GT(expected[c.name].size(), 1000u);
        struct stat source, copy;
        ASSERT_EQ(stat((player + c.source).c_str(), &source), 0);
        ASSERT_EQ(stat((music + "/" + c.name).c_str(), &copy), 0) << c.name;
        EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec) << c.name;
        EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << c.name;
    }
    for (const char *folder : {"The Examples", "The Examples/Samples", "Zo\xC3\xAB", "Zo\xC3\xAB/Voyages",
                               "\xE6\xAD\x8C\xE6\x89\x8B", "\xE6\xAD\x8C\xE6\x89\x8B/\xE6\x9D\xB1\xE4\xBA\xAC"})
        expected[folder] = "<directory>";
    EXPECT_EQ(Files(music), expected);

    // Resumed: nothing copied again, nothing touched.
    struct stat before;
    ASSERT_EQ(stat((music + "/" + kCopies[0].name).c_str(), &before), 0);
    r = RunCli({"--music-only", "--copy-to", music, "-f", "m3u8", "-r", player, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 0 files (0.0 MB), 4 already there, 0 not on the player");
    struct stat after;
    ASSERT_EQ(stat((music + "/" + kCopies[0].name).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Without -r the paths are the copies' absolute ones, in the playlists
    // and in the tracks table.
    const std::string absolute = tmp.File("absolute");
    const std::string table = tmp.File("tracks.csv");
    r = RunCli({"-v", "0", "--music-only", "--copy-to", music, "--tracks", table, player, absolute});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> paths;
    for (const Copy &c : kCopies) paths.push_back(fs::canonical(music).string() + "/" + c.name);
    EXPECT_EQ(PathLines(ReadFile(absolute + "/tracks.m3u")), paths);
    const std::string csv = ReadFile(table);
    for (const std::string &path : paths) EXPECT_TRUE(Contains(csv, path)) << path << "\n" << csv;
    EXPECT_FALSE(Contains(csv, "iPod_Control/Music/F01")) << csv;

    // The library moved elsewhere, the player gone: every playlist line
    // opens its copy.
    fs::rename(tmp.File("library"), tmp.File("moved"));
    fs::remove_all(player);
    const std::string moved = tmp.File("moved/playlists");
    std::size_t lines = 0;
    for (const auto &entry : fs::directory_iterator(moved)) {
        for (const std::string &line : PathLines(ReadFile(entry.path().string()))) {
            ++lines;
            const std::string name = fs::relative(fs::path(moved) / line, tmp.File("moved/music")).string();
            ASSERT_TRUE(expected.count(name)) << entry.path() << ": " << line;
            EXPECT_EQ(ReadFile((fs::path(moved) / line).string()), expected[name]) << line;
        }
    }
    EXPECT_GT(lines, kCopies.size());
}

// A source that is missing or no regular file is named and counted, and
// keeps its player path in the playlists; the others are copied.
TEST(CliCopy, SourcesThatAreNoFiles) {
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        const char *cause;
    } cases[] = {
        {"Missing", [](const std::string &) {}, "No such file or directory"},
        {"Link", [](const std::string &p) { fs::create_symlink(p + ".real", p); }, "is a symbolic link"},
        {"Fifo", [](const std::string &p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
        {"Directory", [](const std::string &p) { fs::create_directory(p); }, "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string player = MakePlayer(tmp.File("player"), kMusicSizes);
        const std::string source = player + kCopies[1].source;
        fs::rename(source, source + ".real");
        c.make(source);
        const std::string music = tmp.File("music");
        const ProgramResult r = RunCli({"--music-only", "--copy-to", music, player, tmp.File("out")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "itdb2m3u: not on the player: " + source + " (" + c.cause + ")\n")) << r.err;
        EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 3 files (0.0 MB), 0 already there, 1 not on the player");
        const Tree copied = Files(music);
        EXPECT_EQ(copied.count(kCopies[1].name), 0u);
        for (std::size_t i : {0, 2, 3}) EXPECT_EQ(copied.at(kCopies[i].name), ReadFile(player + kCopies[i].source));
        const std::vector<std::string> paths = PathLines(ReadFile(tmp.File("out/tracks.m3u")));
        ASSERT_EQ(paths.size(), 4u);
        EXPECT_EQ(paths[1], source);
        EXPECT_EQ(paths[0], fs::canonical(music).string() + "/" + kCopies[0].name);
    }
}

// The library XML at the copies names each copy by its file URL, and a
// track that could not be copied by its file on the player.
TEST(CliCopy, TheLibraryXmlNamesTheCopies) {
    TempDir tmp;
    const std::string player = MakePlayer(tmp.File("player"));
    fs::remove(player + kCopies[1].source);
    const std::string music = tmp.File("my music");
    const std::string xml = music + "/iTunes Library.xml";
    const ProgramResult r = RunCli({"--music-only", "--copy-to", music, "--itunes-xml", xml, player});
    EXPECT_EQ(r.status, 1) << r.err;  // one track was not on the player
    const PlistResult read = ReadPlist(ReadFile(xml));
    ASSERT_EQ(read.error, "");
    std::set<std::string> locations;
    for (const auto &[id, track] : read.value.Find("Tracks")->Dict())
        if (const PlistValue *location = track.Find("Location")) locations.insert(location->String());
    const auto url = [](const std::string &path) {
        std::string out = "file://";
        for (const unsigned char c : path) {
            if (std::isalnum(c) || std::strchr("-._~/", c)) {
                out += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    };
    const std::string copies = fs::canonical(music).string();
    for (std::size_t i : {0, 2, 3}) EXPECT_EQ(locations.count(url(copies + "/" + kCopies[i].name)), 1u) << i;
    EXPECT_EQ(locations.count(url(fs::canonical(player).string() + kCopies[1].source)), 1u);
}

// A source whose reads end early or fail, or that changes while it is
// copied, is no copy: the copy fails with its cause (a read that fails is
// the player's file's, not the copy's), leaves nothing under any name, and
// the next run copies it whole.
TEST(CliCopy, SourcesThatFailWhileCopied) {
    const struct {
        const char *fault;
        const char *cause;
        bool unreadable;  // said as the source's failure
    } cases[] = {
        {"short", "read only 1500 of 3001 bytes", false},
        {"cut", "the player's file changed while it was copied", false},
        {"grow", "the player's file changed while it was copied", false},
        {"touch", "the player's file changed while it was copied", false},
        {"eio", "Input/output error", true},
    };
    const char *asan = std::getenv("ASAN_OPTIONS");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir tmp;
        const std::string player = MakePlayer(tmp.File("player"), kMusicSizes);
        const std::string source = player + kCopies[1].source;
        const std::string music = tmp.File("music");
        const ProgramResult r = RunProgram(
            "/usr/bin/env",
            {std::string("LD_PRELOAD=") + ITDB_FAULTY_FILES_SHIM, "ITDB_FAULTY_PATH=" + source,
             std::string("ITDB_FAULTY=") + c.fault,
             std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
             ITDB_CLI_PATH, "--music-only", "--copy-to", music, player, tmp.File("out")});
        EXPECT_EQ(r.status, 1);
        const std::string failure = c.unreadable ? "itdb2m3u: cannot read " + source + ": " + c.cause + "\n"
                                                 : "itdb2m3u: cannot copy " + source + " to " + music + "/" +
                                                       kCopies[1].name + ": " + c.cause + "\n";
        EXPECT_TRUE(Contains(r.err, failure)) << r.err;
        EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 3 files (0.0 MB), 0 already there, 0 not on the player, 1 failed");
        // On the pipe the last progress line counts the file that failed
        // apart, and no more bytes than were planned.
        std::string progress;
        for (const std::string &line : Lines(r.err))
            if (line.rfind("itdb2m3u: copying ", 0) == 0) progress = line;
        EXPECT_EQ(progress, "itdb2m3u: copying file 4 of 4, 1 not copied, 12.0 kB of 12.0 kB (100%)") << r.err;
        const Tree copied = Files(music);
        for (const auto &[name, bytes] : copied)
            EXPECT_TRUE(bytes == "<directory>" || name == kCopies[0].name || name == kCopies[2].name ||
                        name == kCopies[3].name)
                << name;
        EXPECT_EQ(PathLines(ReadFile(tmp.File("out/tracks.m3u"))).at(1), source);

        const ProgramResult again = RunCli({"--music-only", "--copy-to", music, player});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(LastLine(again.err), "itdb2m3u: copied 1 file (0.0 MB), 3 already there, 0 not on the player");
        EXPECT_EQ(ReadFile(music + "/" + kCopies[1].name), ReadFile(source));
    }
}

// A target that cannot be written names its cause; the copy goes on.
TEST(CliCopy, TargetsThatFail) {
    // The super-user writes anywhere: it runs as another user.
    const std::optional<uid_t> user = AnotherUser();
    const ReachableTempDir tmp;
    if (!tmp.Unreachable().empty()) GTEST_SKIP() << tmp.Unreachable();
    if (user && RunCli({"--version"}, user).status != 0) GTEST_SKIP() << "user " << kNobody << " cannot run the CLI";
    fs::permissions(tmp.Path(), fs::perms::all);
    const std::string player = MakePlayer(tmp.File("player"), kMusicSizes);

    // A directory where a copy goes, and a link to a file elsewhere.
    const std::string music = tmp.File("music");
    fs::create_directories(music + "/" + kCopies[0].name + "/inside");
    const std::string elsewhere = tmp.File("elsewhere");
    std::ofstream(elsewhere) << "mine";
    fs::create_symlink(elsewhere, music + "/" + kCopies[1].name);
    ProgramResult r = RunCli({"--music-only", "--copy-to", music, player});
    EXPECT_EQ(r.status, 1);
    for (const auto &[i, cause] : {std::pair{0, "is a directory"}, {1, "is a symbolic link"}})
        EXPECT_TRUE(Contains(r.err, "itdb2m3u: cannot copy " + player + kCopies[i].source + " to " + music + "/" +
                                        kCopies[i].name + ": " + cause + "\n"))
            << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 2 files (0.0 MB), 0 already there, 0 not on the player, 2 failed");
    EXPECT_EQ(Files(music).at(kCopies[0].name + "/inside"), "<directory>");
    EXPECT_EQ(ReadFile(elsewhere), "mine");

    // A folder this user may not write in.
    const std::string locked = tmp.File("locked");
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    r = RunCli({"--music-only", "--copy-to", locked, player}, user);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "itdb2m3u: cannot copy " + player + kCopies[3].source + " to " + locked + "/" +
                                    kCopies[3].name + ": Permission denied\n"))
        << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 0 files (0.0 MB), 0 already there, 0 not on the player, 4 failed");
    EXPECT_EQ(Files(locked), Tree{});

    // A player's file this user may not read is said as the source's
    // failure, not the copy's; the others are copied.
    const std::string unreadable = player + kCopies[2].source;
    fs::permissions(unreadable, fs::perms::none);
    const std::string open = tmp.File("open");
    r = RunCli({"--music-only", "--copy-to", open, player}, user);
    fs::permissions(unreadable, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "itdb2m3u: cannot read " + unreadable + ": Permission denied\n")) << r.err;
    EXPECT_FALSE(Contains(r.err, "cannot copy")) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 3 files (0.0 MB), 0 already there, 0 not on the player, 1 failed");

    // The copy's own folder cannot be made: nothing is copied, the
    // playlists are still written, pointing at the player.
    const std::string out = tmp.File("out");
    r = RunCli({"--music-only", "--copy-to", locked + "/new", player, out}, user);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).at(2), "itdb2m3u: cannot copy into '" + locked + "/new': Permission denied") << r.err;
    EXPECT_EQ(PathLines(ReadFile(out + "/tracks.m3u")).at(0), player + kCopies[0].source);
}

// A full disk or a read-only one (a small file system of its own, in a
// child's mount namespace) stops the copy at the first file that cannot be
// written, which leaves nothing behind; the progress on the pipe and the
// stop line count the file that failed as not copied.
TEST(CliCopy, AFullOrReadOnlyDiskStopsTheCopy) {
    const struct {
        const char *name;
        bool readOnly;
        std::size_t failing;  // the file that stops the copy
        const char *cause;
        const char *progress;  // the last progress line
        const char *stop;
        const char *summary;
    } cases[] = {
        {"full", false, 1, "No space left on device",
         "itdb2m3u: copying file 2 of 4, 1 not copied, 1.2 MB of 1.2 MB (90%)",
         "itdb2m3u: the copy stopped (No space left on device): 3 of 4 files not copied",
         "itdb2m3u: copied 1 file (0.6 MB), 0 already there, 0 not on the player, 1 failed"},
        {"read-only", true, 0, "Read-only file system",
         "itdb2m3u: copying file 1 of 4, 1 not copied, 600.0 kB of 1.2 MB (40%)",
         "itdb2m3u: the copy stopped (Read-only file system): 4 of 4 files not copied",
         "itdb2m3u: copied 0 files (0.0 MB), 0 already there, 0 not on the player, 1 failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string player = MakePlayer(tmp.File("player"), {600000, 600000, 3000, 3000});
        const std::string small = tmp.File("small");
        fs::create_directory(small);
        const std::string music = small + "/music";
        const std::string tree = tmp.File("tree");
        // The tree is listed inside the namespace, where the small disk is.
        const std::string script = std::string(
            "\"$0\" --music-only --copy-to \"$1\" \"$2\"; s=$?; find \"$1\" -mindepth 1 ! -name .itdb2m3u-copies | "
            "sort "
            "> \"$3\"; exit $s");
        const ChildRun run = RunInChild({"/bin/sh", "-c", script, ITDB_CLI_PATH, music, player, tree}, [&] {
            if (unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
                return false;
            // The copies' folder is there; nothing can be written in it.
            return !c.readOnly || (mkdir(music.c_str(), 0777) == 0 &&
                                   ::mount("none", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        });
        if (!run.ran) GTEST_SKIP() << "no file system of its own can be mounted here";
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, "itdb2m3u: cannot copy " + player + kCopies[c.failing].source + " to " + music +
                                          "/" + kCopies[c.failing].name + ": " + c.cause + "\n"))
            << run.err;
        std::string progress;
        for (const std::string &line : Lines(run.err))
            if (line.rfind("itdb2m3u: copying ", 0) == 0) progress = line;
        EXPECT_EQ(progress, c.progress) << run.err;
        EXPECT_TRUE(Contains(run.err, std::string(c.stop) + "\n")) << run.err;
        EXPECT_EQ(LastLine(run.err), c.summary);
        EXPECT_EQ(ReadFile(tree), c.readOnly ? std::string()
                                             : music + "/The Examples\n" + music + "/The Examples/Samples\n" + music +
                                                   "/" + kCopies[0].name + "\n");
    }
}

// Interrupted while a large file is copied: no final name holds a part of
// it, nothing of it is left, and the next run copies what is missing.
TEST(CliCopy, InterruptedCopyLeavesNoPartialFile) {
    TempDir tmp;
    const std::string player = MakePlayer(tmp.File("player"), kMusicSizes);
    // Large, and mostly a hole: quick to make, long enough to copy that
    // the signal lands within it.
    const std::string large = player + kCopies[0].source;
    ASSERT_EQ(truncate(large.c_str(), 256 << 20), 0);
    const std::string music = tmp.File("music");
    bool signalled = false;
    const ChildRun run = RunInChild(
        {ITDB_CLI_PATH, "--music-only", "--copy-to", music, player}, [] { return true; },
        [&](const std::string &line, pid_t pid) {
            // The first tenth of the work is done: the large file is under way.
            if (!signalled && Contains(line, "%)")) {
                kill(pid, SIGINT);
                signalled = true;
            }
        });
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    EXPECT_EQ(LastLine(run.err).rfind("itdb2m3u: interrupted by SIGINT", 0), 0u) << run.err;
    const Tree left = Files(music);
    EXPECT_EQ(left.count(kCopies[0].name), 0u);
    for (const auto &[name, bytes] : left) EXPECT_TRUE(bytes == "<directory>") << name;

    const ProgramResult r = RunCli({"--music-only", "--copy-to", music, player});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 4 files (268.4 MB), 0 already there, 0 not on the player");
    EXPECT_EQ(fs::file_size(music + "/" + kCopies[0].name), std::uintmax_t{256} << 20);
}

// Two syncs of one tree, the tracks in the other order after the second:
// each track keeps its name (its id, through the copy folder's list), so
// neither copy is taken for the other's and no folder is made again in
// another case; a copy is trusted only while the list, the size and the
// time agree.
TEST(CliCopy, NamesAndCopiesHoldAcrossSyncs) {
    TempDir tmp;
    const std::string player = tmp.File("player");
    struct Track {
        std::uint32_t id;
        std::uint64_t dbid;
        std::string artist;
        std::string file;
        char fill;
    };
    // Two "Intro"s of one size and time, of one artist spelt two ways.
    const Track first = {1, 0x1111222233334444, "The Band", "F00/AAAA.mp3", 'a'};
    const Track second = {2, 0x5555666677778888, "THE BAND", "F01/BBBB.mp3", 'b'};
    auto sync = [&](const std::vector<Track> &tracks) {
        std::vector<TrackDef> defs;
        std::vector<std::uint32_t> ids;
        for (const Track &t : tracks) {
            std::string location = ":iPod_Control:Music:" + t.file;
            location[location.size() - 13] = ':';
            defs.push_back({t.id, {{1, "Intro"}, {2, location}, {3, "Live"}, {4, t.artist}}});
            ids.push_back(t.id);
        }
        std::vector<std::uint8_t> bytes = BuildDatabase(defs, {{"Library", ids, true}}).Bytes();
        // Each track's dbid, in the order of the tracks.
        std::size_t next = 0;
        for (std::size_t at = 0; at + 4 <= bytes.size() && next < tracks.size(); ++at) {
            if (std::memcmp(bytes.data() + at, "mhit", 4) != 0) continue;
            for (int b = 0; b < 8; ++b) bytes[at + 112 + b] = static_cast<std::uint8_t>(tracks[next].dbid >> (8 * b));
            ++next;
        }
        fs::create_directories(player + "/iPod_Control/iTunes");
        std::ofstream(player + "/iPod_Control/iTunes/iTunesDB", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (const Track &t : {first, second}) {
        const std::string path = player + "/iPod_Control/Music/" + t.file;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(4000, t.fill);
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string music = tmp.File("music");
    const std::string out = tmp.File("out");

    sync({first, second});
    ProgramResult r = RunCli({"--copy-to", music, player, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 2 files (0.0 MB), 0 already there, 0 not on the player");
    const Tree copies = {{"The Band", "<directory>"},
                         {"The Band/Live", "<directory>"},
                         {"The Band/Live/Intro.mp3", std::string(4000, 'a')},
                         {"The Band/Live/Intro (2).mp3", std::string(4000, 'b')}};
    EXPECT_EQ(Files(music), copies);
    EXPECT_TRUE(fs::exists(music + "/" + kList));

    // The other order: nothing to copy, and each playlist entry still
    // plays its own track.
    sync({second, first});
    r = RunCli({"--copy-to", music, player, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 0 files (0.0 MB), 2 already there, 0 not on the player");
    EXPECT_EQ(Files(music), copies);
    const std::string canonical = fs::canonical(music).string();
    EXPECT_EQ(
        PathLines(ReadFile(out + "/tracks.m3u")),
        (std::vector<std::string>{canonical + "/The Band/Live/Intro (2).mp3", canonical + "/The Band/Live/Intro.mp3"}));

    // A source whose time moved is copied again, under its name.
    const timespec later[2] = {{1700000100, 0}, {1700000100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (player + "/iPod_Control/Music/" + first.file).c_str(), later, 0), 0);
    r = RunCli({"--copy-to", music, player});
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 1 file (0.0 MB), 1 already there, 0 not on the player");
    EXPECT_EQ(Files(music), copies);

    // Without the list no copy is trusted: each is copied again (in the
    // first order, which names them as the first run did).
    fs::remove(music + "/" + kList);
    sync({first, second});
    r = RunCli({"--copy-to", music, player});
    EXPECT_EQ(LastLine(r.err), "itdb2m3u: copied 2 files (0.0 MB), 0 already there, 0 not on the player");
    EXPECT_EQ(Files(music), copies);
}

// Too little memory anywhere in a run with copies (the open, the copies'
// names, the paths, the playlists) is one line and status 1, never an
// abort: windows of address space from what the open needs to what the
// whole run needs.
TEST(CliCopy, TooLittleMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
#else
    TempDir tmp;
    const std::string database = tmp.File("large.itdb");
    BuildWorkload(ShapeForTracks(20000)).WriteTo(database);
    const std::string music = tmp.File("music");
    int limited = 0;
    for (std::size_t mib = 24; mib <= 160; mib += 8) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const rlimit limit{mib << 20, RLIM_INFINITY};
        const ProgramResult r = RunProgramSetUp(
            ITDB_CLI_PATH, {"-q", "--copy-to", music, "-p", tmp.File("gone"), database, tmp.File("out")},
            [](const void *context) { return setrlimit(RLIMIT_AS, static_cast<const rlimit *>(context)) == 0; },
            &limit);
        ASSERT_NE(r.status, 77);
        // 1: the tracks are not on the player, or memory ran out.
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err.substr(0, 2000);
        if (r.err.find("out of memory") != std::string::npos || r.err.find("no memory") != std::string::npos) ++limited;
    }
    EXPECT_GT(limited, 0) << "no window was too small";
#endif
}

// What the options refuse before anything is read or made.
TEST(CliCopy, OptionsRefused) {
    TempDir tmp;
    const std::string music = tmp.File("music");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--copy-to", music, kSample},
         "itdb2m3u: --copy-to needs the player's files: give its mount point as DATABASE, or -p MOUNT"},
        {{"--layout", "%title", kSample}, "itdb2m3u: --layout names the copies of --copy-to, which is missing"},
        {{"--copy-to", music, "--layout", "%artist/%name", "-p", "/", kSample},
         "itdb2m3u: invalid layout '%artist/%name': unknown field '%name' (known: %artist %albumartist %album "
         "%title %track %disc %year %genre)"},
        // Paths that could pass PATH_MAX: 18 folders of up to 200 bytes, and
        // a kind's three in front.
        {{"--copy-to", music, "--layout", Repeat("%title/", 17) + "%title", "-p", "/", kSample},
         "itdb2m3u: the layout's paths below '" + music + "' could reach " +
             std::to_string(music.size() + 21 * 201 + 16) +
             " bytes, past the system's limit of 4096: give a layout of fewer folders"},
        // Before the mount point is looked into: the empty one is not told.
        {{"--copy-to", music, "--layout", "%name", tmp.File("unmounted")},
         "itdb2m3u: invalid layout '%name': unknown field '%name' (known: %artist %albumartist %album "
         "%title %track %disc %year %genre)"},
    };
    fs::create_directory(tmp.File("unmounted"));
    // A copy folder in the player's own tree, where a layout could write
    // over the player's files.
    const std::string player = MakePlayer(tmp.File("player"));
    const std::string inside = player + "/iPod_Control/Music/F00";
    const ProgramResult r = RunCli({"--copy-to", inside, "--layout", "%title", player});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.err).at(0), "itdb2m3u: --copy-to '" + inside + "' is inside the player's tree '" +
                                      fs::canonical(player).string() +
                                      "': the copies would go among the player's own files")
        << r.err;
    EXPECT_FALSE(fs::exists(inside));
    for (const auto &c : cases) {
        const ProgramResult r = RunCli(c.args);
        EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).at(0), c.line);
    }
    EXPECT_FALSE(fs::exists(music));
}

}  // namespace
}  // namespace itdb::test

// When the export cannot write: what stands where a file goes (a link, a
// FIFO, a directory) is refused and left as it was, every failed file is
// logged with its cause and, when partly written, removed, the other files
// are still written, and the result is -1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "file_system/whole_file.h"
#include "support/another_user.h"
#include "support/cli_runner.h"
#include "support/file_system_hooks.h"
#include "support/m3u_entry.h"
#include "support/memory_database.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

const std::string kItems = "#[Items]\n";
const std::string kOne = M3uEntry("One", "", "", "", "0", "0", "0", "/1.mp3");
std::string Heading(const std::string &name) { return "#[Playlists]\n#<" + name + ">\n"; }

// The messages without the source and line they begin with.
std::vector<std::string> WithoutSource(const std::vector<std::string> &messages) {
    std::vector<std::string> out;
    for (const std::string &m : messages)
        out.push_back(std::regex_replace(m, std::regex("^itunesdb\\([0-9]+\\): "), ""));
    return out;
}

struct Saved {
    int result = -2;
    std::vector<std::string> log;
};

Saved SaveLogged(ItdbDatabase *db, const std::string &outdir) {
    Globals quiet(0, 0);
    LogCapture capture;
    Saved saved;
    saved.result = SaveiTunesDB(db, outdir.c_str(), nullptr);
    saved.log = WithoutSource(capture.Messages());
    return saved;
}

// A database of one music track and these playlists, each holding it.
void AddPlaylists(MemoryDatabase &m, const std::vector<std::string> &names) {
    m.AddTrack({.id = 1, .title = "One", .path = "/1.mp3"});
    for (const std::string &name : names) m.AddPlaylist(name.c_str(), {1});
}

void WriteText(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

struct TargetCase {
    const char *name;
    // Plants something in tmp/out (made already); returns a descriptor to
    // close after the export, or -1.
    std::function<int(const TempDir &)> plant;
    Tree files;                    // everything tmp holds afterwards, beside the written files
    std::vector<std::string> log;  // relative to the output directory
};

const TargetCase kTargets[] = {
    {"SymbolicLinkToAFileOutside",
     [](const TempDir &t) {
         WriteText(t.File("outside.txt"), "keep me");
         fs::create_symlink("../outside.txt", t.Path() / "out" / "Target.m3u");
         return -1;
     },
     {{"outside.txt", "keep me"}, {"out/Target.m3u", "<symlink ../outside.txt>"}},
     {"Target.m3u: Too many levels of symbolic links"}},
    {"DanglingLink",
     [](const TempDir &t) {
         fs::create_symlink("../made.txt", t.Path() / "out" / "Target.m3u");
         return -1;
     },
     {{"out/Target.m3u", "<symlink ../made.txt>"}},
     {"Target.m3u: Too many levels of symbolic links"}},
    {"LinkInPlaceOfTheTracksFile",
     [](const TempDir &t) {
         WriteText(t.File("outside.txt"), "keep me");
         fs::create_symlink("../outside.txt", t.Path() / "out" / "tracks.m3u");
         return -1;
     },
     {{"outside.txt", "keep me"}, {"out/tracks.m3u", "<symlink ../outside.txt>"}},
     {"tracks.m3u: Too many levels of symbolic links"}},
    {"HardLinkToAFileOutside",
     [](const TempDir &t) {
         WriteText(t.File("outside.txt"), "keep me");
         fs::create_hard_link(t.Path() / "outside.txt", t.Path() / "out" / "Target.m3u");
         return -1;
     },
     {{"outside.txt", "keep me"}, {"out/Target.m3u", "keep me"}},
     {"Target.m3u: has other links"}},
    {"FifoWithoutAReader",
     [](const TempDir &t) {
         mkfifo(t.File("out/Target.m3u").c_str(), 0666);
         return -1;
     },
     {{"out/Target.m3u", "<other>"}},
     {"Target.m3u: not a regular file"}},
    {"FifoWithAReader",
     [](const TempDir &t) {
         mkfifo(t.File("out/Target.m3u").c_str(), 0666);
         return open(t.File("out/Target.m3u").c_str(), O_RDONLY | O_NONBLOCK);
     },
     {{"out/Target.m3u", "<other>"}},
     {"Target.m3u: not a regular file"}},
    {"DirectoryWhereAFileGoes",
     [](const TempDir &t) {
         fs::create_directory(t.Path() / "out" / "Target.m3u");
         return -1;
     },
     {{"out/Target.m3u", "<directory>"}},
     {"Target.m3u: Is a directory"}},
    // A file of ours is replaced whole: nothing of a longer old content
    // stays behind.
    {"LongerFileOfOurs",
     [](const TempDir &t) {
         WriteText(t.File("out/Target.m3u"), std::string(10000, 'x'));
         return -1;
     },
     {{"out/Target.m3u", Heading("Target") + kOne}},
     {}},
};

TEST(ExportFailures, WhatStandsWhereAFileGoes) {
    for (const TargetCase &c : kTargets) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        AddPlaylists(m, {"First", "Target", "Last"});
        TempDir tmp;
        fs::create_directory(tmp.Path() / "out");
        const int held = c.plant(tmp);
        const std::string outdir = tmp.File("out");
        const Saved saved = SaveLogged(m.Db(), outdir);
        if (held >= 0) close(held);
        EXPECT_EQ(saved.result, c.log.empty() ? 0 : -1);
        std::vector<std::string> log;
        for (const std::string &line : c.log) log.push_back("cannot write " + outdir + "/" + line);
        EXPECT_EQ(saved.log, log);
        // The other files are written whole.
        Tree expected = {{"out", "<directory>"},
                         {"out/tracks.m3u", kItems + kOne},
                         {"out/First.m3u", Heading("First") + kOne},
                         {"out/Target.m3u", Heading("Target") + kOne},
                         {"out/Last.m3u", Heading("Last") + kOne}};
        for (const auto &[path, contents] : c.files) expected[path] = contents;
        EXPECT_EQ(TreeUnder(tmp.Path()), expected);
        // The handle is still good for another call.
        EXPECT_EQ(DumpiTunesDB(m.Db(), nullptr), 0);
    }
}

// The save's report: how many files were written and failed, and the
// first failure's kind, errno and path.
TEST(ExportFailures, TheReportSaysWhatWasWritten) {
    TempDir tmp;
    WriteText(tmp.File("file"), "");
    fs::create_directory(tmp.Path() / "planted");
    fs::create_symlink("../file", tmp.Path() / "planted" / "Target.m3u");
    const struct {
        const char *name;
        std::string outdir;
        int paths;
        int result;
        unsigned long total, written, failed;
        int failure;
        int error;
        std::string path;
    } cases[] = {
        {"Written", tmp.File("out"), ITDB_PATHS_PREFIX, 0, 4, 4, 0, ITDB_SAVE_FAILURE_NONE, 0, ""},
        {"ALinkWhereAFileGoes", tmp.File("planted"), ITDB_PATHS_PREFIX, -1, 4, 3, 1, ITDB_SAVE_FAILURE_FILE, ELOOP,
         tmp.File("planted") + "/Target.m3u"},
        {"UnderAFile", tmp.File("file") + "/out/sub", ITDB_PATHS_PREFIX, -1, 0, 0, 0, ITDB_SAVE_FAILURE_DIRECTORY,
         ENOTDIR, tmp.File("file") + "/out"},
        {"RefusedOptions", tmp.File("never"), ITDB_PATHS_RELATIVE, -1, 0, 0, 0, ITDB_SAVE_FAILURE_OPTIONS, EINVAL, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        AddPlaylists(m, {"First", "Target", "Last"});
        ItdbSaveReport report{};
        report.size = sizeof report;
        ItdbSaveOptions options{};
        options.size = sizeof options;
        options.paths = c.paths;
        options.report = &report;
        const Globals quiet(0, 0);
        const LogCapture log;
        EXPECT_EQ(SaveiTunesDBEx(m.Db(), c.outdir.c_str(), nullptr, &options), c.result);
        EXPECT_EQ(report.size, sizeof report);
        EXPECT_EQ(report.files_total, c.total);
        EXPECT_EQ(report.files_written, c.written);
        EXPECT_EQ(report.files_failed, c.failed);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_EQ(report.failure_errno, c.error);
        EXPECT_EQ(std::string(report.failure_path), c.path);
        EXPECT_EQ(report.temporary, nullptr);
    }
}

// Where the file system has no unnamed files, the save's report names the
// hidden temporary while it is written, so that a host's signal handler
// can remove it; removed so, the file it was to replace is as it was.
TEST(ExportFailures, TheReportNamesTheHiddenTemporary) {
    UseNamedTemporariesOnly(true);
    TempDir tmp;
    const std::string outdir = tmp.File("out");
    fs::create_directory(outdir);
    WriteText(outdir + "/tracks.m3u", "old");
    MemoryDatabase m;
    AddPlaylists(m, {"P"});
    ItdbSaveReport report{};
    report.size = sizeof report;
    ItdbSaveOptions options{};
    options.size = sizeof options;
    options.report = &report;
    struct Look {
        const ItdbSaveReport *report;
        std::vector<std::string> seen;  // the temporary named at each look, "" for none
        bool removed = false;
    } look{&report, {}};
    // The first look, inside tracks.m3u, removes it as a handler would.
    OnMusicTest(
        [](void *context) {
            auto *l = static_cast<Look *>(context);
            const char *temporary = l->report->temporary;
            l->seen.push_back(temporary && fs::exists(temporary) ? temporary : "");
            if (temporary && !l->removed) l->removed = unlink(temporary) == 0;
        },
        &look);
    const Globals quiet(0, 0);
    const LogCapture log;
    const int result = SaveiTunesDBEx(m.Db(), outdir.c_str(), nullptr, &options);
    OnMusicTest(nullptr, nullptr);
    UseNamedTemporariesOnly(false);
    ASSERT_GE(look.seen.size(), 2u);
    EXPECT_EQ(fs::path(look.seen[0]).parent_path(), fs::path(outdir));
    EXPECT_EQ(fs::path(look.seen[0]).filename().string().rfind(".tracks.m3u.", 0), 0u) << look.seen[0];
    EXPECT_TRUE(look.removed);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(report.temporary, nullptr);
    EXPECT_EQ(report.files_written, 1u);
    EXPECT_EQ(std::string(report.failure_path), outdir + "/tracks.m3u");
    EXPECT_EQ(TreeUnder(outdir), (Tree{{"tracks.m3u", "old"}, {"P.m3u", Heading("P") + kOne}}));
}

// A directory of exactly `length` bytes, in components a file system
// accepts.
std::string DirectoryOfLength(const fs::path &base, std::size_t length) {
    std::string dir = base.string();
    while (dir.size() < length) {
        const std::size_t remaining = length - dir.size();
        dir += '/';
        dir.append(remaining <= 201 ? remaining - 1 : 100, 'd');
    }
    return dir;
}

// The output directory cannot be had: nothing is written, and the log
// says why.
TEST(ExportFailures, TheOutputDirectory) {
    TempDir tmp;
    WriteText(tmp.File("file"), "");
    const std::string tooLong = DirectoryOfLength(tmp.Path(), PATH_MAX);
    const struct {
        const char *name;
        std::string outdir;
        std::string log;
    } cases[] = {
        {"UnderAFile", tmp.File("file") + "/out",
         "cannot make directory " + tmp.File("file") + "/out: Not a directory"},
        {"EmptyName", "", "cannot make directory : No such file or directory"},
        {"LongerThanAPath", tooLong, "cannot make directory " + tooLong + ": File name too long"},
        {"AFile", tmp.File("file"), "cannot open directory " + tmp.File("file") + ": Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        AddPlaylists(m, {"P"});
        const Saved saved = SaveLogged(m.Db(), c.outdir);
        EXPECT_EQ(saved.result, -1);
        EXPECT_EQ(saved.log, std::vector<std::string>{c.log});
        EXPECT_EQ(TreeUnder(tmp.Path()), (Tree{{"file", ""}}));
    }
}

// A symbolic link given as the output directory itself is followed.
TEST(ExportFailures, ALinkGivenAsTheDirectoryIsFollowed) {
    TempDir tmp;
    fs::create_directory(tmp.Path() / "real");
    fs::create_directory_symlink("real", tmp.Path() / "link");
    MemoryDatabase m;
    AddPlaylists(m, {"P"});
    const Saved saved = SaveLogged(m.Db(), tmp.File("link"));
    EXPECT_EQ(saved.result, 0);
    EXPECT_EQ(TreeUnder(tmp.Path()), (Tree{{"link", "<symlink real>"},
                                           {"real", "<directory>"},
                                           {"real/tracks.m3u", kItems + kOne},
                                           {"real/P.m3u", Heading("P") + kOne}}));
}

// With a 200-byte name the path is 4095 bytes and its zero fits a path of
// 4096; with 201 bytes the file is not written, and the others are.
TEST(ExportFailures, AFilePathLongerThanAPath) {
    TempDir tmp;
    const std::string outdir = DirectoryOfLength(tmp.Path(), 4095 - 1 - 200 - 4);
    const std::string fits(200, 'n');
    const std::string tooLong(201, 'n');
    MemoryDatabase m;
    m.AddPlaylist(fits.c_str(), {});
    m.AddPlaylist(tooLong.c_str(), {});
    m.AddPlaylist("Later", {});
    const Saved saved = SaveLogged(m.Db(), outdir);
    EXPECT_EQ(saved.result, -1);
    EXPECT_EQ(saved.log,
              std::vector<std::string>{"cannot write " + outdir + "/" + tooLong + ".m3u: File name too long"});
    EXPECT_EQ(TreeUnder(outdir),
              (Tree{{"tracks.m3u", kItems}, {fits + ".m3u", Heading(fits)}, {"Later.m3u", Heading("Later")}}));
}

// Runs the export in a child process set up by prepare (false: it cannot
// be, and the test skips) and brings back its result and log through a pipe.
struct ChildSave {
    bool ran = false;
    Saved saved;
    std::set<std::string> files;                  // what the output directory holds afterwards, as the child sees it
    std::map<std::string, std::string> contents;  // of those files that are one short line
};

ChildSave SaveInChild(ItdbDatabase *db, const std::string &outdir, const std::function<bool()> &prepare) {
    ChildSave out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Lines: the result, then each log line, then "--" and each file.
        std::string report = "skip";
        if (prepare()) {
            const Saved saved = SaveLogged(db, outdir);
            report = std::to_string(saved.result);
            for (const std::string &line : saved.log) report += "\n" + line;
            report += "\n--";
            std::error_code ec;
            for (const auto &entry : fs::directory_iterator(outdir, ec)) {
                report += '\n';
                report += entry.path().filename().string();
            }
            // Then each file's contents, when short, on a line of its own.
            report += "\n--";
            for (const auto &entry : fs::directory_iterator(outdir, ec)) {
                const std::string text = ReadFile(entry.path().string());
                if (text.size() < 64 && text.find('\n') == std::string::npos)
                    report += "\n" + entry.path().filename().string() + "=" + text;
            }
        }
        const ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (report.empty() || report == "skip") return out;
    out.ran = true;
    const std::vector<std::string> lines = Lines(report);
    out.saved.result = std::stoi(lines.at(0));
    std::size_t i = 1;
    for (; i < lines.size() && lines[i] != "--"; ++i) out.saved.log.push_back(lines[i]);
    for (++i; i < lines.size() && lines[i] != "--"; ++i) out.files.insert(lines[i]);
    for (++i; i < lines.size(); ++i) {
        const std::size_t equals = lines[i].find('=');
        out.contents[lines[i].substr(0, equals)] = lines[i].substr(equals + 1);
    }
    return out;
}

// The super-user writes anywhere: the child drops to another user first.
TEST(ExportFailures, AnUnwritableDirectory) {
    const ReachableTempDir tmp;
    if (!tmp.Unreachable().empty()) GTEST_SKIP() << tmp.Unreachable();
    fs::permissions(tmp.Path(), fs::perms::all);
    const std::string outdir = tmp.File("locked");
    fs::create_directory(outdir);
    fs::permissions(outdir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    MemoryDatabase m;
    AddPlaylists(m, {"P"});
    const ChildSave child = SaveInChild(m.Db(), outdir, [] { return !AnotherUser() || BecomeNobody(); });
    if (!child.ran) GTEST_SKIP() << "cannot run the export as user " << kNobody;
    EXPECT_EQ(child.saved.result, -1);
    EXPECT_EQ(child.saved.log, (std::vector<std::string>{"cannot write " + outdir + "/tracks.m3u: Permission denied",
                                                         "cannot write " + outdir + "/P.m3u: Permission denied"}));
    EXPECT_EQ(TreeUnder(outdir), Tree{});
}

// A full disk, as files that may not grow past a limit (writes then fail
// with EFBIG instead of raising SIGXFSZ): the file that does not fit is
// removed, in a write (more than the buffer holds) or at its close (less).
TEST(ExportFailures, AFileThatDoesNotFit) {
    const std::string longArtist(200, 'a');
    const struct {
        const char *name;
        int tracks;            // tracks of about 300 bytes each in tracks.m3u
        int bigPlaylistItems;  // items of "Big", the first playlist
        rlim_t limit;
        std::vector<std::string> failed;  // files that do not fit
    } cases[] = {
        {"RoomForEverything", 2, 3, 1 << 20, {}},
        {"FilesFailAtClose", 2, 0, 100, {"tracks.m3u", "Later.m3u"}},
        {"TracksFileFailsInAWrite", 2000, 0, 4096, {"tracks.m3u"}},
        {"PlaylistFileFailsInAWrite", 2, 2000, 4096, {"Big.m3u"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDatabase m;
        for (int i = 1; i <= c.tracks; ++i) {
            m.AddTrack({.id = static_cast<std::uint32_t>(i),
                        .title = "Title",
                        .path = "/Music/F01/ABCD.mp3",
                        .artist = longArtist.c_str()});
        }
        m.AddPlaylist("Big", std::vector<std::uint32_t>(static_cast<std::size_t>(c.bigPlaylistItems), 1));
        m.AddPlaylist("Later", {1});
        TempDir tmp;
        const std::string outdir = tmp.File("out");
        const ChildSave child = SaveInChild(m.Db(), outdir, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{c.limit, c.limit};
            return setrlimit(RLIMIT_FSIZE, &rl) == 0;
        });
        ASSERT_TRUE(child.ran);
        EXPECT_EQ(child.saved.result, c.failed.empty() ? 0 : -1);
        std::vector<std::string> log;
        std::set<std::string> files = {"tracks.m3u", "Big.m3u", "Later.m3u"};
        for (const std::string &file : c.failed) {
            log.push_back("cannot write " + outdir + "/" + file + ": File too large");
            files.erase(file);
        }
        EXPECT_EQ(child.saved.log, log);
        EXPECT_EQ(child.files, files);
    }
}

// A file system that is full: a small one of its own, mounted in a child's
// own mount namespace where that is allowed (the super-user's). The export
// stops at the first file that does not fit, with one line, and every
// file that was there before is as it was, the one it was rewriting too.
TEST(ExportFailures, AFullFileSystem) {
    const std::string longArtist(200, 'a');
    MemoryDatabase m;
    for (std::uint32_t id = 1; id <= 2000; ++id)
        m.AddTrack({.id = id, .title = "Title", .path = "/Music/F01/ABCD.mp3", .artist = longArtist.c_str()});
    m.AddPlaylist("Later", {1});
    TempDir tmp;
    const std::string mount = tmp.File("small");
    fs::create_directory(mount);
    const std::string outdir = mount + "/out";
    const ChildSave child = SaveInChild(m.Db(), outdir, [&] {
        if (unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        fs::create_directory(outdir);
        WriteText(outdir + "/tracks.m3u", "old tracks");
        WriteText(outdir + "/Later.m3u", "old later");
        return true;
    });
    if (!child.ran) GTEST_SKIP() << "no file system of its own can be mounted here (RLIMIT_FSIZE stands in above)";
    EXPECT_EQ(child.saved.result, -1);
    EXPECT_EQ(child.saved.log,
              std::vector<std::string>{"cannot write " + outdir + "/tracks.m3u: No space left on device"});
    EXPECT_EQ(child.files, (std::set<std::string>{"tracks.m3u", "Later.m3u"}));
    EXPECT_EQ(child.contents,
              (std::map<std::string, std::string>{{"tracks.m3u", "old tracks"}, {"Later.m3u", "old later"}}));
}

}  // namespace
}  // namespace itdb::test

// The walk over the player's music folders: which files it hands over, in
// what order, what it leaves out, how often it reads a directory, and the
// failures of the machine it tells.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "player/music_folders.h"
#include "support/another_user.h"
#include "support/failing_allocations.h"
#include "support/file_system_hooks.h"
#include "support/test_support.h"

namespace itdb {
namespace {

namespace fs = std::filesystem;

// Records what a walk reports, so the tests can compare it after the walk has returned. Paths are
// copied into strings, so nothing here depends on the walk's own buffers.
class Collected : public MusicVisitor {
public:
    bool Visit(const MusicFile &file) noexcept override {
        char byte = 0;
        // Reading one byte shows that the descriptor is open for reading. An empty file would also
        // be marked unreadable, so the files of the tree each hold at least one byte.
        const bool readable = read(file.fd, &byte, 1) == 1;
        // Skipping folderAt characters drops the part that differs between temporary directories,
        // leaving for example F00/AAAA.mp3.
        files.push_back(std::string(file.path + file.folderAt) + (readable ? "" : " (unreadable)"));
        sizes.push_back(file.size);
        // The count includes the file just added: with stopAfter 2 the first call returns true (1
        // < 2) and the second false. Zero sets no limit.
        return stopAfter == 0 || files.size() < stopAfter;
    }
    void Failed(const char *path, int error) noexcept override { failures.emplace_back(path, error); }

    std::vector<std::string> files;
    std::vector<std::uint64_t> sizes;
    std::vector<std::pair<std::string, int>> failures;
    std::size_t stopAfter = 0;
};

void Write(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a walk looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A player's tree of music folders, with what a desktop leaves beside them.
struct MusicTree {
    // Must stay declared before music, whose initializer calls dir.Path(): members are initialized
    // in order of declaration.
    test::TempDir dir;
    fs::path music = dir.Path() / "iPod_Control" / "Music";
    explicit MusicTree(const fs::path &parent = fs::temp_directory_path()) : dir(parent) {
        // Written out of name order, with sizes of 1 to 4 bytes that follow the expected order, so
        // a walk in order of creation would show in both lists.
        Write(music / "F01" / "CCCC.mp3", "ccc");
        Write(music / "F00" / "BBBB.m4a", "bb");
        Write(music / "F00" / "AAAA.mp3", "a");
        Write(music / "f02" / "DDDD.wav", "dddd");
        Write(music / "F00" / "._AAAA.mp3", "side file");
        Write(music / ".DS_Store", "x");
        Write(music / "notes.txt", "not a folder");
        fs::create_directories(music / "F03");
    }
};

TEST(MusicFolders, EveryFileOfEveryFolderInOrderOfTheirNames) {
    MusicTree tree;
    Collected seen;
    EXPECT_EQ(WalkMusicFolders(tree.music.c_str(), seen), MusicWalk::kDone);
    EXPECT_EQ(seen.files, (std::vector<std::string>{"F00/AAAA.mp3", "F00/BBBB.m4a", "F01/CCCC.mp3", "f02/DDDD.wav"}));
    EXPECT_EQ(seen.sizes, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_TRUE(seen.failures.empty());
}

TEST(MusicFolders, EachDirectoryIsReadOnce) {
    MusicTree tree;
    Collected seen;
    // Taken after the tree is built, because the check below uses the difference and not the
    // total.
    const unsigned long before = test::DirectoryListings();
    WalkMusicFolders(tree.music.c_str(), seen);
    // Music and its four folders.
    EXPECT_EQ(test::DirectoryListings() - before, 5u);
}

TEST(MusicFolders, AVisitorOutOfMemoryEndsTheWalk) {
    MusicTree tree;
    Collected seen;
    seen.stopAfter = 2;
    EXPECT_EQ(WalkMusicFolders(tree.music.c_str(), seen), MusicWalk::kStopped);
    EXPECT_EQ(seen.files.size(), 2u);
}

// Links, FIFOs, sockets and folders within folders are not the player's
// music: left out, each logged, none a failure, nothing waited on.
TEST(MusicFolders, FollowsNoLinkAndOpensOnlyRegularFiles) {
    MusicTree tree;
    test::TempDir elsewhere;
    Write(elsewhere.Path() / "outside.mp3", "outside");
    Write(elsewhere.Path() / "F09" / "far.mp3", "far");
    fs::create_symlink(elsewhere.Path() / "outside.mp3", tree.music / "F00" / "LINK.mp3");
    // The target is not created, so a walk that followed this link would meet a missing file
    // rather than a music file.
    fs::create_symlink(elsewhere.Path() / "gone.mp3", tree.music / "F00" / "DANGLING.mp3");
    // The link has a folder's name and leads to a real folder with a file in it, so far.mp3 would
    // turn up if the link were followed.
    fs::create_symlink(elsewhere.Path() / "F09", tree.music / "F09");
    // A plain blocking open of a FIFO for reading waits for a writer, and there is none here: a
    // walk that did so would hang the test.
    ASSERT_EQ(mkfifo((tree.music / "F01" / "FIFO.mp3").c_str(), 0644), 0);
    fs::create_directories(tree.music / "F01" / "NESTED");
    Write(tree.music / "F01" / "NESTED" / "deep.mp3", "deep");

    test::LogCapture log;
    Collected seen;
    EXPECT_EQ(WalkMusicFolders(tree.music.c_str(), seen), MusicWalk::kDone);
    EXPECT_EQ(seen.files, (std::vector<std::string>{"F00/AAAA.mp3", "F00/BBBB.m4a", "F01/CCCC.mp3", "f02/DDDD.wav"}));
    EXPECT_TRUE(seen.failures.empty());
    // Joined into one text and searched for parts, so neither the order of the lines nor what
    // stands before each path matters.
    std::string logged;
    for (const std::string &line : log.Messages()) logged += line + "\n";
    for (const char *left : {"F00/LINK.mp3: not a regular file", "F00/DANGLING.mp3: not a regular file",
                             "F09: not a folder", "F01/FIFO.mp3: not a regular file", "F01/NESTED: not a regular file"})
        EXPECT_NE(logged.find(left), std::string::npos) << left << " in\n" << logged;
}

// The walk of a user who may not read one folder, in a child: that
// folder is a failure of the machine, the rest is walked.
TEST(MusicFolders, AnUnreadableFolderIsAFailureAndTheOthersAreWalked) {
    // As root the child is nobody, which must reach the tree.
    const test::ReachableTempDir place;
    if (!place.Unreachable().empty()) GTEST_SKIP() << place.Unreachable();
    MusicTree tree(place.Path());
    // Another user needs read and search permission on each directory down to the files. F01 is
    // left out because it gets its own mode below.
    for (const fs::path &p : {tree.dir.Path(), tree.dir.Path() / "iPod_Control", tree.music, tree.music / "F00",
                              tree.music / "f02", tree.music / "F03"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Has to run before F01 is closed, since the iterator must enter that folder to reach its
    // file.
    for (const auto &entry : fs::recursive_directory_iterator(tree.music))
        if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(tree.music / "F01", fs::perms::none);
    // A second kind of failure: the folder can be listed, but this one file in it cannot be
    // opened.
    fs::permissions(tree.music / "f02" / "DDDD.wav", fs::perms::none);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Empties the stdio buffers before the fork, so the child inherits no pending output that
    // could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Exit status 77 tells the parent that the change of user failed, which becomes a skip and
        // not a failure.
        if (test::AnotherUser() && !test::BecomeNobody()) _exit(77);
        Collected seen;
        WalkMusicFolders(tree.music.c_str(), seen);
        std::string out;
        for (const std::string &f : seen.files) out += "file " + f + "\n";
        for (const auto &[path, error] : seen.failures) out += "failed " + path + " " + std::to_string(error) + "\n";
        (void)!write(fds[1], out.data(), out.size());
        // Leaves without running destructors, so the child's copies of tree and place do not clean
        // up directories the parent still uses.
        _exit(0);
    }
    // While the parent holds a write end open, the loop below would get no end of file and would
    // block.
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Restored before the assertions, which may leave the test early, so that the tree can still
    // be entered and removed.
    fs::permissions(tree.music / "F01", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user";
    // The child writes files first and failures after them, so this text does not show how the two
    // interleaved. CCCC.mp3 has no line of its own: the failure names its folder.
    EXPECT_EQ(got,
              "file F00/AAAA.mp3\nfile F00/BBBB.m4a\n"
              "failed " +
                  (tree.music / "F01").string() + " " + std::to_string(EACCES) + "\n" + "failed " +
                  (tree.music / "f02" / "DDDD.wav").string() + " " + std::to_string(EACCES) + "\n");
}

TEST(MusicFolders, MemoryThatRunsOutFailsThatFolderOnly) {
    MusicTree tree;
    // The first listing (the music folder's) gets its memory; the next, F00's, does not.
    Collected seen;
    // The number is tied to how many allocations the walk makes for its first listing; a change
    // there moves the failure to another place.
    test::FailAllocationAfter(3);
    WalkMusicFolders(tree.music.c_str(), seen);
    // Reset before the assertions, whose strings and vectors allocate too.
    test::FailAllocationAfter(0);
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, (tree.music / "F00").string());
    EXPECT_EQ(seen.failures[0].second, ENOMEM);
    EXPECT_EQ(seen.files, (std::vector<std::string>{"F01/CCCC.mp3", "f02/DDDD.wav"}));
}

TEST(MusicFolders, FoundFromTheDatabaseOrTheMountPointInAnyCase) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "IPOD_CONTROL" / "MUSIC" / "F00");
    fs::create_directories(dir.Path() / "IPOD_CONTROL" / "ITUNES");
    const std::string music = (dir.Path() / "IPOD_CONTROL" / "MUSIC").string();
    char found[PATH_MAX];
    // Starts at a value other than 0, so the check below shows that a successful search sets it.
    int error = -1;
    // The iTunesDB file itself is not created, only its directory: the search works from the path.
    // The result carries the names as they are on the disk, in upper case.
    ASSERT_TRUE(FindMusicFolder((dir.Path() / "IPOD_CONTROL" / "ITUNES" / "iTunesDB").c_str(), found, error));
    EXPECT_EQ(std::string(found), music);
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(FindMusicFolder(dir.Path().c_str(), found, error));
    EXPECT_EQ(std::string(found), music);
    // A slash at the end of the mount point must not show up doubled in the result.
    ASSERT_TRUE(FindMusicFolder((dir.Path().string() + "/").c_str(), found, error));
    EXPECT_EQ(std::string(found), music);

    test::TempDir empty;
    // Finding no folder returns false with error 0, which keeps it apart from a failure of the
    // machine.
    EXPECT_FALSE(FindMusicFolder(empty.Path().c_str(), found, error));
    EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace itdb

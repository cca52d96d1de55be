// The whole-file writer: a file is replaced whole or not at all, with an
// unnamed temporary or a hidden named one, and what stands at its name is
// refused unless it is a regular file of ours alone.
#include "file_system/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/file_system_hooks.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

bool WriteAll(int fd, const std::string &text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

class Directory {
public:
    Directory() : fd_(open(tmp_.Path().c_str(), O_RDONLY | O_DIRECTORY)) {}
    ~Directory() { close(fd_); }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;
    int Fd() const { return fd_; }
    const TempDir &Tmp() const { return tmp_; }
    Tree Files() const { return TreeUnder(tmp_.Path()); }

private:
    TempDir tmp_;
    int fd_;
};

class NamedOnly {
public:
    explicit NamedOnly(bool only) { UseNamedTemporariesOnly(only); }
    ~NamedOnly() { UseNamedTemporariesOnly(false); }
    NamedOnly(const NamedOnly &) = delete;
    NamedOnly &operator=(const NamedOnly &) = delete;
};

class WholeFileTest : public testing::TestWithParam<bool> {};

// Until the commit the previous file is untouched, and an abandoned
// rewrite leaves it and nothing else; a commit replaces it, keeping its
// permissions.
TEST_P(WholeFileTest, TheOldFileStaysUntilTheNewOneIsComplete) {
    const NamedOnly named(GetParam());
    Directory dir;
    WriteText(dir.Tmp().File("list.m3u"), "old");
    chmod(dir.Tmp().File("list.m3u").c_str(), 0640);

    WholeFile abandoned;
    ASSERT_TRUE(abandoned.Create(dir.Fd(), "list.m3u")) << abandoned.Error();
    ASSERT_TRUE(WriteAll(abandoned.Fd(), "half of the n"));
    EXPECT_EQ(ReadFile(dir.Tmp().File("list.m3u")), "old");
    // A named temporary is hidden beside the file; an unnamed one is not
    // there at all.
    EXPECT_EQ(dir.Files().size(), GetParam() ? 2u : 1u);
    abandoned.Abandon();
    EXPECT_EQ(dir.Files(), (Tree{{"list.m3u", "old"}}));

    WholeFile replaced;
    ASSERT_TRUE(replaced.Create(dir.Fd(), "list.m3u"));
    ASSERT_TRUE(WriteAll(replaced.Fd(), "new and longer"));
    ASSERT_TRUE(replaced.Commit()) << replaced.Error();
    WholeFile made;
    ASSERT_TRUE(made.Create(dir.Fd(), "new.m3u"));
    ASSERT_TRUE(WriteAll(made.Fd(), "made"));
    ASSERT_TRUE(made.Commit());
    EXPECT_EQ(dir.Files(), (Tree{{"list.m3u", "new and longer"}, {"new.m3u", "made"}}));
    struct stat st;
    ASSERT_EQ(stat(dir.Tmp().File("list.m3u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A writer that goes out of scope uncommitted leaves nothing.
    {
        WholeFile dropped;
        ASSERT_TRUE(dropped.Create(dir.Fd(), "list.m3u"));
        ASSERT_TRUE(WriteAll(dropped.Fd(), "dropped"));
    }
    EXPECT_EQ(dir.Files(), (Tree{{"list.m3u", "new and longer"}, {"new.m3u", "made"}}));
}

// What stands at the name, before the temporary is made or before it
// takes the name, is left as it is.
TEST_P(WholeFileTest, WhatIsNotARegularFileOfOursIsRefused) {
    const NamedOnly named(GetParam());
    const struct {
        const char *name;
        std::function<void(const TempDir &)> plant;
        int error;
        Refusal refusal;
        Tree files;
    } cases[] = {
        {"SymbolicLink",
         [](const TempDir &t) { fs::create_symlink("elsewhere", t.Path() / "f"); },
         kRefusedLink,
         Refusal::kLink,
         {{"f", "<symlink elsewhere>"}}},
        {"Directory",
         [](const TempDir &t) { fs::create_directory(t.Path() / "f"); },
         kRefusedDirectory,
         Refusal::kDirectory,
         {{"f", "<directory>"}}},
        {"Fifo",
         [](const TempDir &t) { mkfifo(t.File("f").c_str(), 0666); },
         kRefusedNotRegular,
         Refusal::kNotRegular,
         {{"f", "<other>"}}},
        {"HardLink",
         [](const TempDir &t) {
             WriteText(t.File("other"), "keep");
             fs::create_hard_link(t.Path() / "other", t.Path() / "f");
         },
         kRefusedOtherLinks,
         Refusal::kOtherLinks,
         {{"f", "keep"}, {"other", "keep"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool beforeCommit : {false, true}) {
            SCOPED_TRACE(beforeCommit ? "planted while written" : "there at the start");
            Directory dir;
            WholeFile file;
            if (beforeCommit) {
                ASSERT_TRUE(file.Create(dir.Fd(), "f"));
                ASSERT_TRUE(WriteAll(file.Fd(), "new"));
                c.plant(dir.Tmp());
                EXPECT_FALSE(file.Commit());
            } else {
                c.plant(dir.Tmp());
                EXPECT_FALSE(file.Create(dir.Fd(), "f"));
                EXPECT_EQ(file.Fd(), -1);
            }
            EXPECT_EQ(file.Error(), c.error);
            EXPECT_EQ(file.Refused(), c.refusal);
            EXPECT_EQ(dir.Files(), c.files);
        }
    }
    // The system's own failure is no refusal, whatever its errno; and a
    // refusal is not carried over to the next file.
    Directory dir;
    WholeFile file;
    fs::create_symlink("elsewhere", dir.Tmp().Path() / "link");
    EXPECT_FALSE(file.Create(dir.Fd(), "link"));
    EXPECT_EQ(file.Refused(), Refusal::kLink);
    EXPECT_FALSE(file.Create(dir.Fd(), std::string(NAME_MAX + 1, 'x').c_str()));
    EXPECT_EQ(file.Error(), ENAMETOOLONG);
    EXPECT_EQ(file.Refused(), Refusal::kNone);
    EXPECT_STREQ(DescribeWriteError(kRefusedNotRegular), "not a regular file");
    EXPECT_STREQ(DescribeWriteError(kRefusedOtherLinks), "has other links");
    EXPECT_STREQ(DescribeWriteError(kRefusedLink), "Too many levels of symbolic links");
}

// A regular file that comes at the name while a new one is written (none
// stood there at the start) is replaced, as one there at the start is;
// where none came, the new file is there whole and nothing else is.
TEST_P(WholeFileTest, AFileThatComesAtTheNameMeanwhileIsReplaced) {
    const NamedOnly named(GetParam());
    Directory dir;
    WholeFile raced;
    ASSERT_TRUE(raced.Create(dir.Fd(), "f"));
    ASSERT_TRUE(WriteAll(raced.Fd(), "new"));
    WriteText(dir.Tmp().File("f"), "came meanwhile");
    EXPECT_TRUE(raced.Commit()) << raced.Error();
    WholeFile alone;
    ASSERT_TRUE(alone.Create(dir.Fd(), "g"));
    ASSERT_TRUE(WriteAll(alone.Fd(), "whole"));
    EXPECT_TRUE(alone.Commit()) << alone.Error();
    EXPECT_EQ(dir.Files(), (Tree{{"f", "new"}, {"g", "whole"}}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, WholeFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Named" : "Unnamed"; });

bool Blocked(int signal) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, signal) == 1;
}

// Holds inside a hold keep every signal held until the outermost ends,
// which restores the mask as it was.
TEST(WholeFile, SignalsHeldInsideAHoldStayHeldUntilTheOutermostEnds) {
    ASSERT_FALSE(Blocked(SIGTERM));
    {
        const SignalsHeld outer;
        EXPECT_TRUE(Blocked(SIGTERM));
        { const SignalsHeld inner; }
        EXPECT_TRUE(Blocked(SIGTERM));
    }
    EXPECT_FALSE(Blocked(SIGTERM));
}

// A signal handler removes the named temporaries in one call; the hook
// tells each name as it comes and goes.
TEST(WholeFile, NamedTemporariesAreKnownUntilTheyGo) {
    const NamedOnly named(true);
    Directory dir;
    WriteText(dir.Tmp().File("f"), "old");
    std::vector<std::string> noted;
    WholeFile file;
    file.OnNamed(
        [](void *context, const char *hidden) {
            static_cast<std::vector<std::string> *>(context)->push_back(hidden ? hidden : "(gone)");
        },
        &noted);
    ASSERT_TRUE(file.Create(dir.Fd(), "f"));
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_TRUE(fs::exists(dir.Tmp().Path() / noted[0]));
    EXPECT_TRUE(std::regex_match(noted[0], std::regex("\\.f\\.libitunesdb-[A-Za-z0-9]{6}"))) << noted[0];
    RemoveNamedTemporaries();
    EXPECT_EQ(dir.Files(), (Tree{{"f", "old"}}));
    file.Abandon();
    EXPECT_EQ(noted.back(), "(gone)");
    EXPECT_EQ(dir.Files(), (Tree{{"f", "old"}}));
}

// A temporary says whose it is; what a killed run left goes, and nothing
// else: not a temporary a writer holds (of this process or another), nor
// a name of the user's that only looks like one, nor what is no file.
TEST(WholeFile, LeftoverTemporariesGoAndNothingElse) {
    const NamedOnly named(true);
    Directory dir;
    const std::vector<std::string> leftovers = {".list.m3u.libitunesdb-abcDE9", ".Night Drive.mp3.itdb2m3u-ZZZZZZ",
                                                ".x.itdb2m3u-a1b2c3"};
    for (const std::string &name : leftovers) WriteText(dir.Tmp().File(name), "left");
    const Tree kept = {
        {".itdb2m3u-abcdef", "no name before it"},
        {".a.itdb2m3u-abcde", "five letters"},
        {".a.itdb2m3u-abcdefg", "seven letters"},
        {".a.itdb2m3u-abc_ef", "not a letter"},
        {".a.other-abcdef", "another owner"},
        {"a.itdb2m3u-abcdef", "not hidden"},
        {"notes.txt", "the user's"},
    };
    for (const auto &[name, text] : kept) WriteText(dir.Tmp().File(name), text);
    fs::create_directory(dir.Tmp().Path() / ".d.itdb2m3u-abcdef");
    fs::create_symlink("notes.txt", dir.Tmp().Path() / ".l.itdb2m3u-abcdef");

    // Writers at work: one of this process, one of the CLI's kind in a
    // child that holds its temporary open.
    WholeFile mine;
    ASSERT_TRUE(mine.Create(dir.Fd(), "mine.m3u"));
    ASSERT_TRUE(WriteAll(mine.Fd(), "mine"));
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        NameTemporariesFor(TemporaryOwner::kCli);
        WholeFile theirs;
        char c = theirs.Create(dir.Fd(), "theirs.mp3") && WriteAll(theirs.Fd(), "theirs") ? '1' : '0';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(2);
        _exit(theirs.Commit() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    Tree before = dir.Files();
    std::size_t theirsTemporaries = 0;
    for (const auto &[name, text] : before)
        theirsTemporaries += std::regex_match(name, std::regex("\\.theirs\\.mp3\\.itdb2m3u-[A-Za-z0-9]{6}")) ? 1 : 0;
    EXPECT_EQ(theirsTemporaries, 1u);

    EXPECT_EQ(RemoveLeftoverTemporaries(dir.Fd()), leftovers.size());
    Tree after = dir.Files();
    for (const std::string &name : leftovers) {
        EXPECT_EQ(after.count(name), 0u) << name;
        before.erase(name);
    }
    EXPECT_EQ(after, before);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(mine.Commit()) << mine.Error();
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    after = dir.Files();
    EXPECT_EQ(after.at("mine.m3u"), "mine");
    EXPECT_EQ(after.at("theirs.mp3"), "theirs");
    for (const auto &[name, text] : kept) EXPECT_EQ(after.at(name), text);
    EXPECT_EQ(after.size(), kept.size() + 4) << "the two files, the directory and the link";
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.Tmp().File("missing").c_str()), 0u);
}

TEST(WholeFile, DeviceFailures) {
    for (const int error : {ENOSPC, EDQUOT, EROFS, EIO}) EXPECT_TRUE(IsDeviceFailure(error)) << error;
    for (const int error : {EACCES, EFBIG, ENAMETOOLONG, kRefusedLink, kRefusedOtherLinks})
        EXPECT_FALSE(IsDeviceFailure(error)) << error;
}

}  // namespace
}  // namespace itdb::test

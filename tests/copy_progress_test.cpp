// What the copy shows while it works: one line in place on a terminal at
// most ten times a second, a line per tenth elsewhere, nothing when quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "copy_progress.h"

namespace itdb2m3u {
namespace {

// What the progress wrote, through a stream of its own.
class Captured {
public:
    Captured() : out_(open_memstream(&text_, &size_)) {}
    ~Captured() {
        std::fclose(out_);
        std::free(text_);
    }
    std::FILE *Out() const { return out_; }
    std::string Text() const {
        std::fflush(out_);
        return std::string(text_, size_);
    }

private:
    char *text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE *out_;
};

std::size_t Count(const std::string &text, char c) {
    std::size_t n = 0;
    for (char t : text) n += t == c;
    return n;
}

// 10 files of 100 MB, advanced a megabyte at a time, 10 ms apart.
void Work(CopyProgress &progress, double &now) {
    for (int file = 0; file < 10; ++file) {
        progress.StartFile(100000000);
        for (int mb = 0; mb < 100; ++mb) {
            now += 0.01;
            progress.Advance(1000000);
        }
        progress.FileDone(true);
    }
}

TEST(CopyProgress, TerminalLineAtMostTenTimesASecond) {
    Captured captured;
    double now = 0;
    CopyProgress progress(CopyProgress::Style::kTerminal, captured.Out(), 10, 1000000000, [&] { return now; });
    Work(progress, now);
    const std::string text = captured.Text();
    // Ten seconds of work: its first line, at most a hundred more, and the
    // last one.
    EXPECT_GE(Count(text, '\r'), 50u);
    EXPECT_LE(Count(text, '\r'), 102u);
    EXPECT_EQ(Count(text, '\n'), 0u);
    std::string last = text.substr(text.rfind('\r') + 1);
    last.erase(last.find_last_not_of(' ') + 1);  // what covers a longer line before
    EXPECT_EQ(last, "itdb2m3u: copying file 10 of 10, 1.0 GB of 1.0 GB, 100.0 MB/s, 0:00 left");
    // No rate guessed in the first second; then the rate and the time left.
    EXPECT_EQ(text.find("\ritdb2m3u: copying file 1 of 10, 1.0 MB of 1.0 GB\r"), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find(", 100.0 MB/s, 0:05 left"), std::string::npos);
    progress.Finish();
    const std::string cleared = captured.Text().substr(text.size());
    std::string blank = "\r";
    blank.append(last.size(), ' ');
    blank += '\r';
    EXPECT_EQ(cleared, blank);
}

TEST(CopyProgress, ALinePerTenthOnAPipe) {
    Captured captured;
    double now = 0;
    CopyProgress progress(CopyProgress::Style::kLines, captured.Out(), 10, 1000000000, [&] { return now; });
    Work(progress, now);
    const std::string text = captured.Text();
    EXPECT_EQ(Count(text, '\n'), 10u) << text;
    EXPECT_EQ(Count(text, '\r'), 0u);
    EXPECT_NE(text.find("itdb2m3u: copying file 1 of 10, 100.0 MB of 1.0 GB (10%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("itdb2m3u: copying file 10 of 10, 1.0 GB of 1.0 GB (100%)\n"), std::string::npos) << text;
}

// A source that grew or shrank between the plan and its open changes the
// total by as much; one that grows while copied counts for no more than
// it held at the open; a file not copied is said apart. The files over,
// the one under way and those left add up, and the done figure never
// passes the total.
TEST(CopyProgress, CountsAddUpWhenFilesGrowOrFail) {
    Captured captured;
    double now = 0;
    CopyProgress progress(CopyProgress::Style::kLines, captured.Out(), 5, 500, [&] { return now; });
    progress.StartFile(100);
    progress.Advance(250);  // grew while copied
    progress.FileDone(true);
    progress.StartFile(100);
    progress.Advance(10);
    progress.FileDone(false);  // failed after 10 bytes
    progress.StartFile(100);
    progress.Resize(300);  // grew since the plan
    progress.Advance(300);
    progress.FileDone(true);
    progress.StartFile(100);
    progress.Resize(50);  // shrank since the plan
    progress.Advance(500);
    progress.FileDone(true);
    progress.StartFile(100);
    progress.FileDone(false);
    EXPECT_EQ(captured.Text(),
              "itdb2m3u: copying file 1 of 5, 100 B of 500 B (20%)\n"
              "itdb2m3u: copying file 2 of 5, 1 not copied, 200 B of 500 B (40%)\n"
              "itdb2m3u: copying file 3 of 5, 1 not copied, 500 B of 700 B (70%)\n"
              "itdb2m3u: copying file 4 of 5, 1 not copied, 550 B of 650 B (80%)\n"
              "itdb2m3u: copying file 5 of 5, 2 not copied, 650 B of 650 B (100%)\n");
}

TEST(CopyProgress, NothingWhenQuiet) {
    Captured captured;
    double now = 0;
    CopyProgress progress(CopyProgress::Style::kQuiet, captured.Out(), 10, 1000000000, [&] { return now; });
    Work(progress, now);
    progress.Finish();
    EXPECT_EQ(captured.Text(), "");
}

TEST(CopyProgress, BytesForPeople) {
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "0 B"},         {999, "999 B"},           {1000, "1.0 kB"},          {1234567, "1.2 MB"},
        {999950, "1.0 MB"}, {12345678901, "12.3 GB"}, {5000000000000, "5.0 TB"},
    };
    for (const auto &[n, text] : cases) EXPECT_EQ(Bytes(n), text) << n;
}

}  // namespace
}  // namespace itdb2m3u

// What a person watching a long copy sees: on a terminal one line kept up
// to date in place, at most ten times a second; on a pipe or a file one
// line per tenth of the work; nothing when asked for quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace itdb2m3u {

// Whether a terminal's progress line is on the screen, unended: a signal
// handler's message then ends it first. Async-signal-safe.
bool ProgressLineOpen();

// n bytes for people: "512 B", "1.5 kB", "23.4 MB", "1.2 GB" (powers of ten).
std::string Bytes(std::uint64_t n);

class CopyProgress {
public:
    enum class Style { kQuiet, kTerminal, kLines };
    // Seconds from any fixed start; steady.
    using Clock = std::function<double()>;

    // The work is files files of bytes bytes in all, told to out.
    CopyProgress(Style style, std::FILE *out, std::uint64_t files, std::uint64_t bytes, Clock clock = SteadyClock());
    CopyProgress(const CopyProgress &) = delete;
    CopyProgress &operator=(const CopyProgress &) = delete;

    // The style for out at verbosity level: quiet at 0 and below, else by
    // whether out is a terminal.
    static Style StyleFor(std::FILE *out, int level);
    static Clock SteadyClock();

    // A file of size bytes (as planned) is under way: what it is told of
    // its bytes never counts for more than that, so that the done figure
    // never passes the total, even for a source that grew meanwhile.
    void StartFile(std::uint64_t size);
    // The file under way holds size bytes when opened, not what was
    // planned (it grew or shrank since): the total follows what is copied.
    void Resize(std::uint64_t size);
    // bytes more of the file under way done.
    void Advance(std::uint64_t bytes);
    // The file under way is over, copied or failed; its bytes not yet
    // advanced count as done. A file not copied is counted apart, so that the
    // line says what was copied.
    void FileDone(bool copied);
    // Takes the line off the terminal, so that a message can be written;
    // the next step puts it back.
    void Clear();
    // The work is over: the line goes.
    void Finish() { Clear(); }

private:
    void Show(bool force);
    std::string Line() const;

    Style style_;
    std::FILE *out_;
    std::uint64_t files_;
    std::uint64_t bytes_;
    Clock clock_;
    double start_;
    double shown_ = -1;      // when the terminal line was last drawn
    std::size_t width_ = 0;  // of the terminal line on the screen
    std::uint64_t filesCopied_ = 0;
    std::uint64_t filesFailed_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t fileStart_ = 0;  // bytesDone_ when the file under way started
    std::uint64_t fileEnd_ = 0;    // bytesDone_ once the file under way is over
    bool underWay_ = false;        // between StartFile and FileDone
    int tenthsShown_ = 0;
};

}  // namespace itdb2m3u

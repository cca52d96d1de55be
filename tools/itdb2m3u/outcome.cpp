#include "outcome.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "options.h"

namespace itdb2m3u {
namespace {

void SayLine(const char *format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::vector<char> line(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    // One write, so that the line stays whole beside the library's.
    std::fprintf(stderr, "%s: %s\n", kProgram, line.data());
}

// What an operation on standard output came to: 0, or the cause of its
// failure (EIO when it left no errno).
int CauseOf(int (*operation)(std::FILE *)) {
    errno = 0;
    if (operation(stdout) == 0) return 0;
    return errno ? errno : EIO;
}

}  // namespace

void Outcome::Say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    SayLine(format, args);
    va_end(args);
}

void Outcome::Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    SayLine(format, args);
    va_end(args);
    status_ = 1;
}

void Outcome::NoteFailure() { status_ = 1; }

void Outcome::UsageError(const std::string &line) {
    Say("%s", line.c_str());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    status_ = 2;
}

void Outcome::NoteOutput() {
    if (outputError_ || !std::ferror(stdout)) return;
    // errno is whatever the step's last call left there (the library's
    // lookups of the player's files, for one). The stream still holds what
    // it could not write, so writing it once more says why it failed; a
    // stream that kept nothing says nothing, hence EIO.
    const int cause = CauseOf(std::fflush);
    outputError_ = cause ? cause : EIO;
}

void Outcome::NoteLastWrite() {
    // The stream may no longer hold what it failed to write.
    if (!outputError_ && std::ferror(stdout) && errno) outputError_ = errno;
}

void Outcome::FlushOutput() {
    NoteOutput();
    const int cause = CauseOf(std::fflush);
    if (!outputError_) outputError_ = cause;
}

int Outcome::Finish() {
    NoteOutput();
    // Told before the close below closes it: a descriptor 1 that was never
    // open fails its writes with EBADF, which the stream may have lost.
    const bool closed = fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    const int cause = CauseOf(std::fclose);
    if (!outputError_) outputError_ = cause;
    if (!outputError_) return status_;
    if (closed || outputError_ == EBADF)
        Say("write error: standard output is closed");
    else
        Say("write error: %s", std::strerror(outputError_));
    return 1;
}

}  // namespace itdb2m3u

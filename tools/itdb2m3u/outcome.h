// What a run of itdb2m3u comes to: the exit status, the lines it says on
// standard error, and whether standard output took everything written to
// it. Every step of the run reports through one Outcome.
#pragma once

#include <string>

namespace itdb2m3u {

class Outcome {
public:
    // One line on standard error after the program's name, written at once.
    void Say(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The same, for a failure: the exit status becomes 1.
    void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // A failure already told (by the copy, say): the exit status becomes 1.
    void NoteFailure();
    // A usage error: its line, then where the help is; the exit status
    // becomes 2.
    void UsageError(const std::string &line);

    // Right after each step that writes to standard output: the first cause
    // of a failed write there, while the stream still holds what it could
    // not write.
    void NoteOutput();
    // The same right after a write that was the last thing done, whose
    // errno is still there to read (the help, the version).
    void NoteLastWrite();
    // Writes out what standard output holds, before lines about it.
    void FlushOutput();

    // Closes standard output and gives the exit status: 1, with a line that
    // says why, when any write to it or its close failed.
    int Finish();

private:
    int status_ = 0;
    int outputError_ = 0;  // errno of the first failed write to standard output
};

}  // namespace itdb2m3u

/*
 * Turns a fatal signal into one last line on standard error and an exit status. The running steps
 * publish pointers to their counters and reports through the Watch functions, and OnSignal reads
 * those globals at the moment it interrupts. It removes temporaries first, then picks the counts,
 * builds the text in a fixed buffer and leaves without returning. The objects watched must outlive
 * the watch, as only their addresses are kept.
 */
#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "copy_progress.h"
#include "options.h"
#include "whole_file.h"

namespace itdb2m3u {
namespace {

// Read by the handler; each is set before the step it describes starts.
const volatile unsigned long *volatile g_done = nullptr;
const volatile unsigned long *volatile g_total = nullptr;
const char *volatile g_verb = nullptr;
const ItdbSaveReport *volatile g_save = nullptr;
const ItdbExportReport *volatile g_export = nullptr;
volatile sig_atomic_t g_writing = 0;

// The handler's own text, without stdio.
class Line {
public:
    void Add(const char *text) {
        while (*text && length_ < sizeof text_ - 1) text_[length_++] = *text++;
    }
    // Digits come out lowest first and are copied back to front: 120 is stored as 0, 2, 1. The do
    // loop runs once even for zero, so 0 still prints a digit.
    void Add(unsigned long n) {
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0 && length_ < sizeof text_ - 1) text_[length_++] = digits[--count];
    }
    void Write() {
        // Both Add methods stop one byte short of the buffer's end, which leaves room for this
        // newline even after a cut text.
        text_[length_++] = '\n';
        for (std::size_t done = 0; done < length_;) {
            const ssize_t n = write(STDERR_FILENO, text_ + done, length_ - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char text_[256];
    std::size_t length_ = 0;
};

void OnSignal(int signal) {
    const int saved = errno;
    itdb::RemoveNamedTemporaries();
    if (const ItdbExportReport *exported = g_export)
        if (const char *temporary = *static_cast<const char *const volatile *>(&exported->temporary)) unlink(temporary);
    // A watched save takes precedence over the counters given to WatchFiles, and its verb replaces
    // theirs.
    const ItdbSaveReport *save = g_save;
    unsigned long done = 0, total = 0;
    const char *verb = g_verb;
    if (save) {
        if (const char *temporary = *static_cast<const char *const volatile *>(&save->temporary)) unlink(temporary);
        // The volatile read fetches the count as it stands now, since the interrupted code may be
        // in the middle of updating the report.
        done = *static_cast<const volatile unsigned long *>(&save->files_written);
        total = *static_cast<const volatile unsigned long *>(&save->files_total);
        verb = "written";
    } else if (const volatile unsigned long *d = g_done) {
        done = *d;
        total = g_total ? *g_total : 0;
    }
    Line line;
    // A progress line on the terminal is ended first, not run into.
    if (ProgressLineOpen()) line.Add("\n");
    line.Add(kProgram);
    line.Add(": interrupted by ");
    line.Add(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGPIPE ? "SIGPIPE" : "SIGHUP");
    if (verb && done > 0) {
        line.Add(": ");
        line.Add(done);
        if (total > 0) {
            line.Add(" of ");
            line.Add(total);
        }
        // The noun follows the total where there is one: "1 file", but "1 of 5 files".
        line.Add(done == 1 && total <= 1 ? " file " : " files ");
        line.Add(verb);
        line.Add(", the others are as they were");
    } else if (!g_writing) {
        line.Add(": no file was changed");
    }
    line.Write();
    errno = saved;
    // _exit skips exit handlers and stdio's flush, which a signal handler must not run. SIGINT,
    // number 2, gives 130.
    _exit(128 + signal);
}

}  // namespace

void HandleInterruptions() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

void WatchFiles(const volatile unsigned long *done, const volatile unsigned long *total, const char *verb) {
    g_verb = verb;
    g_total = total;
    // Set last, so that on a first call a signal between these lines never finds a count without
    // its verb and total.
    g_done = done;
}

void NoteWritingStarts() { g_writing = 1; }

void WatchSave(const ItdbSaveReport *report) { g_save = report; }

void WatchExport(const ItdbExportReport *report) { g_export = report; }

}  // namespace itdb2m3u

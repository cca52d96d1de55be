// A file replaced whole or not at all. Its bytes go to a temporary in the
// directory of the file (unnamed, O_TMPFILE, where the file system has
// them; else a hidden name made with O_EXCL, see NameTemporariesFor), which takes the file's name
// in one rename once complete: until then the previous file is untouched,
// and a failure or an interruption leaves it as it was. An unnamed
// temporary where no file stood is linked at the name directly, a link
// that fails if anything came there meanwhile (which is then checked as
// ever): no hidden name, no rename.
//
// What stands at the name is not trusted: a symbolic link, a directory,
// anything else that is no regular file, and a file with other hard links
// are refused and left as they are.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>

namespace itdb {

// Why what stands at a name is not replaced, as the errno values a writer
// reports: ELOOP a symbolic link, EISDIR a directory, EEXIST anything else
// that is no regular file (a FIFO, a device, a socket), EMLINK a regular
// file with other hard links.
inline constexpr int kRefusedLink = ELOOP;
inline constexpr int kRefusedDirectory = EISDIR;
inline constexpr int kRefusedNotRegular = EEXIST;
inline constexpr int kRefusedOtherLinks = EMLINK;

// What a writer refused to replace, told apart from the errno value that
// stands for it (a real EEXIST or ELOOP of the system is no refusal).
enum class Refusal { kNone, kLink, kDirectory, kNotRegular, kOtherLinks };

// The cause of a writer's error as a line says it: the system's text, or
// "not a regular file" and "has other links" for those refusals.
const char *DescribeWriteError(int error);

// Whether error is the device's rather than one file's (no space, no
// quota left, a read-only or failing device): nothing more can be written
// there, so a run of files stops at the first.
bool IsDeviceFailure(int error);

class WholeFile {
public:
    WholeFile() = default;
    // Abandons a temporary not committed.
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // Checks what stands at name in the directory dirFd (which must stay
    // open until this file is committed or abandoned) and makes the
    // temporary beside it, with mode (the previous file's mode when one is
    // replaced). False, with Error() set, when name is refused or no
    // temporary can be made; nothing is then changed.
    bool Create(int dirFd, const char *name, mode_t mode = 0666);

    // Called with the hidden name of a named temporary (no directory)
    // before the file is made, and with null once it is gone or has its
    // final name: for a host that removes it on a signal. Set before Create.
    using NameHook = void (*)(void *context, const char *hiddenName);
    void OnNamed(NameHook hook, void *context) {
        hook_ = hook;
        hookContext_ = context;
    }

    // Where the bytes go (open for reading too, for a writer that edits
    // what it wrote, as the tags of a copy); -1 when no temporary is open.
    int Fd() const { return fd_; }

    // Gives the temporary the file's name (what stands there is checked
    // again first). False, with Error() set, when it cannot: the temporary
    // is then gone and the previous file is as it was.
    bool Commit();

    // Removes the temporary; the previous file stays as it was.
    void Abandon();

    // The errno of the last failure, or a refusal above; 0 when none.
    int Error() const { return error_; }
    // Which refusal Error() stands for; kNone when it is the system's.
    Refusal Refused() const { return refusal_; }

private:
    bool Fail(int error);
    bool Refuse(int error, Refusal refusal);
    void ForgetName();

    int dirFd_ = -1;
    char name_[NAME_MAX + 1] = {};
    int fd_ = -1;
    bool unnamed_ = false;            // O_TMPFILE: no name until committed
    bool nothingThere_ = false;       // nothing stood at the name when created
    int slot_ = -1;                   // the named temporary's place among those removed on a signal
    char hidden_[NAME_MAX + 1] = {};  // the named temporary's name
    NameHook hook_ = nullptr;
    void *hookContext_ = nullptr;
    int error_ = 0;
    Refusal refusal_ = Refusal::kNone;
};

// Every signal held back while it lives (the thread's mask restored after):
// around a step that must not be cut in two, such as a file taking its
// name and the count of files in place that a signal handler reads. One
// inside another on the same thread changes nothing: the outermost holds
// and restores.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved_;
};

// Whose named temporaries this copy of the code makes: each is named
// ".NAME.OWNER-XXXXXX", OWNER "libitunesdb" (the library's writers, the
// default) or "itdb2m3u" (the CLI's own), so that one left behind (by a
// process killed outright, or a machine that stopped) says whose it is and
// a later run can tell it from anything else.
enum class TemporaryOwner { kLibrary, kCli };
void NameTemporariesFor(TemporaryOwner owner);

// Removes from the directory dirFd the named temporaries of either owner
// that were left behind: regular files named as above that no writer holds
// (each writer holds a lock on its temporary while it lives, which goes
// with the process), never one that is in use. Returns how many went.
unsigned RemoveLeftoverTemporaries(int dirFd);
// The same for the directory at path; nothing when there is none.
unsigned RemoveLeftoverTemporaries(const char *path);

// Removes every named temporary the writers of this copy of the code hold
// open. Async-signal-safe: for a handler of SIGINT, SIGTERM or SIGHUP
// before it ends the process (an unnamed temporary goes with the process).
void RemoveNamedTemporaries();

}  // namespace itdb

#include "whole_file.h"

#include "../common/test_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

namespace itdb {
namespace {

// The named temporaries open in this process, for a signal handler to
// remove: a slot is filled before its file can exist and emptied only
// once the file has gone or taken its final name.
struct NamedTemporary {
    volatile sig_atomic_t used;
    int dirFd;
    char name[NAME_MAX + 1];
};
constexpr int kSlots = 16;
NamedTemporary g_named[kSlots];

int TakeSlot(int dirFd, const char *name) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_named[i].used) continue;
        g_named[i].dirFd = dirFd;
        std::snprintf(g_named[i].name, sizeof g_named[i].name, "%s", name);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_named[i].used = 1;
        return i;
    }
    return -1;  // more writers than slots: this one is not removed on a signal
}

void FreeSlot(int slot) {
    if (slot >= 0) g_named[slot].used = 0;
}

// The owners' words in a temporary's name, in TemporaryOwner's order.
constexpr const char *kOwners[] = {"libitunesdb", "itdb2m3u"};
constexpr std::size_t kSuffixLetters = 6;
const char *g_owner = kOwners[0];

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A hidden name beside name, new each time: "." + name (cut to leave room)
// + "." + the owner + "-" + six letters or digits.
void HiddenName(const char *name, char (&out)[NAME_MAX + 1]) {
    static std::uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                (static_cast<std::uint64_t>(getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&state);
        state |= 1;
    }
    // Room for the dots, the longest owner, the dash and the letters.
    constexpr std::size_t kKept = NAME_MAX - 24;
    std::size_t length = std::strlen(name);
    if (length > kKept) {
        length = kKept;
        // At a character's start, so that a file system that checks its
        // names' encoding takes it.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    char suffix[kSuffixLetters + 1];
    for (char &c : std::span(suffix, kSuffixLetters)) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = kLetters[state % (sizeof kLetters - 1)];
    }
    suffix[kSuffixLetters] = '\0';
    std::snprintf(out, sizeof out, ".%.*s.%s-%s", static_cast<int>(length), name, g_owner, suffix);
}

// Whether name is one a writer of either owner gives its temporary.
bool IsTemporaryName(const char *name) {
    const std::size_t length = std::strlen(name);
    if (length < 2 || name[0] != '.') return false;
    for (const char *owner : kOwners) {
        const std::size_t ownerLength = std::strlen(owner);
        // ".", a name of at least one byte, ".", the owner, "-", the letters.
        const std::size_t tail = 1 + ownerLength + 1 + kSuffixLetters;
        if (length < 2 + tail) continue;
        const char *at = name + length - tail;
        if (at[0] != '.' || std::strncmp(at + 1, owner, ownerLength) != 0 || at[1 + ownerLength] != '-') continue;
        const char *letters = at + 2 + ownerLength;
        if (std::strspn(letters, kLetters) == kSuffixLetters) return true;
    }
    return false;
}

// Takes the writer's lock on its temporary: a cleaner that cannot take it
// leaves the file alone. False when a cleaner holds it (the name is then
// the cleaner's to remove) or has removed the name already.
bool HoldTemporary(int dirFd, const char *hidden, int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here: no cleaner either
    struct stat mine;
    struct stat named;
    return fstat(fd, &mine) == 0 && fstatat(dirFd, hidden, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Whether an unnamed temporary can later be given a name: through
// /proc/self/fd, which needs no privilege.
bool CanLinkUnnamed() {
    static const int can = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return can != 0 && !(NamedTemporariesOnly && NamedTemporariesOnly());
}

// 0 when name in dirFd may be replaced (nothing there, or a regular file
// of ours alone), else the refusal's errno (refusal set) or the system's;
// mode gets the file's, when there is one.
int CheckTarget(int dirFd, const char *name, std::optional<mode_t> *mode, Refusal &refusal) {
    struct stat st;
    refusal = Refusal::kNone;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode))
        refusal = Refusal::kLink;
    else if (S_ISDIR(st.st_mode))
        refusal = Refusal::kDirectory;
    else if (!S_ISREG(st.st_mode))
        refusal = Refusal::kNotRegular;
    else if (st.st_nlink > 1)
        refusal = Refusal::kOtherLinks;
    switch (refusal) {
        case Refusal::kLink: return kRefusedLink;
        case Refusal::kDirectory: return kRefusedDirectory;
        case Refusal::kNotRegular: return kRefusedNotRegular;
        case Refusal::kOtherLinks: return kRefusedOtherLinks;
        case Refusal::kNone: break;
    }
    if (mode) *mode = st.st_mode & 07777;
    return 0;
}

int CloseChecked(int fd) {
    // Linux closes the descriptor even when close reports an error; EINTR
    // is no failure of the data.
    if (close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

// Closes fd (its errors are the data's) and gives the temporary hidden its
// final name; the lock stays held through a second descriptor until the
// name is given, so that no cleaner takes the temporary between the two.
int CloseHeld(int fd, int dirFd, const char *hidden, const char *name) {
    const int keep = dup(fd);
    int cause = CloseChecked(fd);
    if (cause == 0 && renameat(dirFd, hidden, dirFd, name) != 0) cause = errno;
    if (keep >= 0) close(keep);
    return cause;
}

}  // namespace

namespace {
// How many SignalsHeld this thread has alive: only the outermost changes
// the mask (a file's commit inside the save's hold for its report, the
// report inside it), the inner ones find the signals held already.
thread_local int t_holders = 0;
}  // namespace

SignalsHeld::SignalsHeld() {
    if (t_holders++ > 0) return;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld() {
    if (--t_holders == 0) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

const char *DescribeWriteError(int error) {
    switch (error) {
        case kRefusedNotRegular: return "not a regular file";
        case kRefusedOtherLinks: return "has other links";
        default: return std::strerror(error);
    }
}

bool IsDeviceFailure(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO; }

WholeFile::~WholeFile() { Abandon(); }

bool WholeFile::Fail(int error) {
    error_ = error;
    return false;
}

bool WholeFile::Refuse(int error, Refusal refusal) {
    refusal_ = refusal;
    return Fail(error);
}

void WholeFile::ForgetName() {
    FreeSlot(slot_);
    slot_ = -1;
    if (hook_) hook_(hookContext_, nullptr);
}

bool WholeFile::Create(int dirFd, const char *name, mode_t mode) {
    Abandon();
    error_ = 0;
    refusal_ = Refusal::kNone;
    std::optional<mode_t> replaced;
    Refusal refusal;
    if (const int refused = CheckTarget(dirFd, name, &replaced, refusal)) return Refuse(refused, refusal);
    nothingThere_ = !replaced;
    const mode_t made = replaced.value_or(mode);
    if (std::strlen(name) > NAME_MAX) return Fail(ENAMETOOLONG);
    dirFd_ = dirFd;
    std::memcpy(name_, name, std::strlen(name) + 1);
    if (CanLinkUnnamed()) {
        fd_ = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, made);
        if (fd_ >= 0) {
            unnamed_ = true;
            // A replaced file keeps its permissions; the umask shaped the
            // mode of a new one already.
            if (replaced) fchmod(fd_, made);
            return true;
        }
        // A file system (or a kernel) without unnamed files: a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(errno);
    }
    unnamed_ = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        HiddenName(name, hidden_);
        slot_ = TakeSlot(dirFd, hidden_);
        if (hook_) hook_(hookContext_, hidden_);
        fd_ = openat(dirFd, hidden_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made);
        if (fd_ >= 0 && HoldTemporary(dirFd, hidden_, fd_)) {
            if (replaced) fchmod(fd_, made);
            return true;
        }
        const int cause = fd_ >= 0 ? EEXIST : errno;
        if (fd_ >= 0) {
            // Taken by another run's cleaning between its making and its
            // lock: that run removes it; another name.
            close(fd_);
            fd_ = -1;
        }
        ForgetName();
        if (cause != EEXIST) return Fail(cause);
    }
    return Fail(EEXIST);
}

bool WholeFile::Commit() {
    if (fd_ < 0) return error_ == 0 && Fail(EBADF);
    const int fd = fd_;
    fd_ = -1;
    if (unnamed_ && nothingThere_) {
        // Nothing stood at the name: the file takes it in one link, which
        // fails rather than replace what came there since. No hidden name
        // is made, so no signal can leave one behind, and no rename.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, proc, dirFd_, name_, AT_SYMLINK_FOLLOW) == 0) {
            const int cause = CloseChecked(fd);
            // A file whose last bytes failed goes: there was none before.
            if (cause != 0) unlinkat(dirFd_, name_, 0);
            return cause == 0 || Fail(cause);
        }
        if (errno != EEXIST) {
            const int cause = errno;
            close(fd);
            return Fail(cause);
        }
        // Something came at the name meanwhile: checked as ever.
    }
    Refusal refusal;
    if (const int refused = CheckTarget(dirFd_, name_, nullptr, refusal)) {
        close(fd);
        if (!unnamed_) unlinkat(dirFd_, hidden_, 0);
        ForgetName();
        return Refuse(refused, refusal);
    }
    if (unnamed_) {
        // The unnamed file gets a hidden name, then the final one; no
        // signal comes between, where the hidden name would be left behind.
        const SignalsHeld held;
        // Held while it has a hidden name, as a named temporary is.
        flock(fd, LOCK_EX | LOCK_NB);
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        char hidden[NAME_MAX + 1];
        int cause = EEXIST;
        for (int attempt = 0; attempt < 100 && cause == EEXIST; ++attempt) {
            HiddenName(name_, hidden);
            cause = linkat(AT_FDCWD, proc, dirFd_, hidden, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (cause != 0) {
            close(fd);
            return Fail(cause);
        }
        cause = CloseHeld(fd, dirFd_, hidden, name_);
        if (cause != 0) unlinkat(dirFd_, hidden, 0);
        return cause == 0 || Fail(cause);
    }
    const int cause = CloseHeld(fd, dirFd_, hidden_, name_);
    if (cause != 0) unlinkat(dirFd_, hidden_, 0);
    ForgetName();
    return cause == 0 || Fail(cause);
}

void WholeFile::Abandon() {
    if (fd_ < 0) return;
    // Removed while still held, so that no cleaner takes it meanwhile.
    if (!unnamed_) unlinkat(dirFd_, hidden_, 0);
    close(fd_);
    fd_ = -1;
    ForgetName();
}

void NameTemporariesFor(TemporaryOwner owner) { g_owner = kOwners[static_cast<int>(owner)]; }

unsigned RemoveLeftoverTemporaries(int dirFd) {
    const int listed = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR *dir = fdopendir(listed);
    if (!dir) {
        close(listed);
        return 0;
    }
    unsigned removed = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (!IsTemporaryName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        struct stat named;
        // Only what no writer holds, and still what the name names once
        // the lock is had.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

unsigned RemoveLeftoverTemporaries(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const unsigned removed = RemoveLeftoverTemporaries(fd);
    close(fd);
    return removed;
}

void RemoveNamedTemporaries() {
    for (NamedTemporary &t : g_named)
        if (t.used) unlinkat(t.dirFd, t.name, 0);
}

}  // namespace itdb

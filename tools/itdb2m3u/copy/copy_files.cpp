#include "copy_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "itunesdb.h"
#include "whole_file.h"

namespace itdb2m3u {
namespace {

// What stands where a file is read or goes, in the library's words, as
// every other line of the CLI says it.
const char *const kLink = ItdbErrorString(ITDB_E_SYMBOLIC_LINK);
const char *const kNotRegular = ItdbErrorString(ITDB_E_NOT_REGULAR_FILE);
constexpr const char *kSourceChanged = "the player's file changed while it was copied";

// Bytes per copy_file_range call, and the buffer of the plain copy: large
// enough that the disks, not the calls, set the pace, small enough that
// progress and interruption are never far off.
constexpr std::size_t kStep = std::size_t{8} << 20;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Once the kernel has said copy_file_range cannot serve these two file
// systems, the plain copy serves for the rest of the run.
bool g_plainCopy = false;

bool CopyRangeUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == EBADF;
}

// Which side of a copy failed.
enum class Side { kNone, kSource, kTarget };

// Errors only a target gives.
bool TargetError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

// Copies the first size bytes of in to out, and no more; the side that
// failed, with errno set, or kNone. *copied says how many came: fewer than
// size when the source ended early.
Side CopyBytes(int in, int out, std::uint64_t size, std::uint64_t *copied,
               const std::function<void(std::uint64_t)> &advance) {
    // A file system may end copy_file_range early where reads go on (a
    // kernel's own files): the plain copy then has the last word on where
    // the source ends.
    bool plain = g_plainCopy;
    while (!plain && *copied < size) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::min<std::uint64_t>(kStep, size - *copied), 0);
        if (n > 0) {
            *copied += static_cast<std::uint64_t>(n);
            advance(static_cast<std::uint64_t>(n));
            continue;
        }
        if (n == 0) {
            plain = true;
            break;
        }
        if (errno == EINTR) continue;
        if (!CopyRangeUnsupported(errno)) {
            if (TargetError(errno)) return Side::kTarget;
            // Either side may have failed (an I/O error): the plain copy
            // of this step tells which.
            plain = true;
            break;
        }
        g_plainCopy = plain = true;  // the offsets stand where the plain copy goes on
    }
    static const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    while (*copied < size) {
        const ssize_t n = read(in, buffer.get(), std::min<std::uint64_t>(kBufferSize, size - *copied));
        if (n == 0) return Side::kNone;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Side::kSource;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                return Side::kTarget;
            }
            done += w;
        }
        *copied += static_cast<std::uint64_t>(n);
        advance(static_cast<std::uint64_t>(n));
    }
    return Side::kNone;
}

// Whether what fstat says of the source now is what it said at the open:
// the same size and modification time, so the bytes read are its bytes.
bool Unchanged(const struct stat &before, const struct stat &after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Why a copy could not be written: the library's words for what the
// writer refused to replace, the system's for any other failure.
std::string WriteCause(int error, itdb::Refusal refusal) {
    switch (refusal) {
        case itdb::Refusal::kLink: return kLink;
        case itdb::Refusal::kDirectory: return ItdbErrorString(ITDB_E_IS_DIRECTORY);
        case itdb::Refusal::kNotRegular: return kNotRegular;
        case itdb::Refusal::kOtherLinks: return ItdbErrorString(ITDB_E_OTHER_LINKS);
        case itdb::Refusal::kNone: break;
    }
    return std::strerror(error);
}

std::string Leaf(const std::string &name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

Source LookAtSource(const char *path) {
    Source source;
    if (lstat(path, &source.st) != 0) {
        source.error = errno;
        source.kind = errno == ENOENT || errno == ENOTDIR ? SourceKind::kMissing : SourceKind::kUnreadable;
    } else if (S_ISLNK(source.st.st_mode)) {
        source.kind = SourceKind::kLink;
    } else if (!S_ISREG(source.st.st_mode)) {
        source.kind = SourceKind::kNotRegular;
    } else {
        source.kind = SourceKind::kRegular;
    }
    return source;
}

std::string SourceProblem(const Source &source) {
    switch (source.kind) {
        case SourceKind::kLink: return kLink;
        case SourceKind::kNotRegular: return kNotRegular;
        case SourceKind::kRegular: return {};
        default: return std::strerror(source.error);
    }
}

CopyFolder::CopyFolder(const char *path) {
    // Made as by mkdir -p; a link given as the folder itself is followed.
    std::string prefix;
    const std::string whole(path);
    for (std::size_t end = 1; end <= whole.size(); ++end) {
        if (end < whole.size() && whole[end] != '/') continue;
        prefix = whole.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) == 0) continue;
        // The cause is mkdir's, unless the folder is there after all.
        const int cause = errno;
        struct stat st;
        if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        error_ = cause == EEXIST ? ENOTDIR : cause;
        return;
    }
    fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    if (!real) {
        error_ = errno;
        close(fd_);
        fd_ = -1;
        return;
    }
    resolved_ = real.get();
    // What a run killed outright left of its copies goes before this run
    // writes here (and in each folder below, when first written to).
    itdb::RemoveLeftoverTemporaries(fd_);
    cleaned_.insert(std::string());
}

CopyFolder::~CopyFolder() {
    if (lastFd_ >= 0) close(lastFd_);
    if (fd_ >= 0) close(fd_);
}

bool CopyFolder::HasCopy(const std::string &name, const struct stat &source) const {
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size != source.st_size) return false;
    const long long delta = static_cast<long long>(st.st_mtim.tv_sec) - static_cast<long long>(source.st_mtim.tv_sec);
    return delta >= -1 && delta <= 1;
}

int CopyFolder::FolderOf(const std::string &name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
    if (lastFd_ >= 0 && folder == lastFolder_) return lastFd_;
    if (lastFd_ >= 0) close(lastFd_);
    lastFd_ = -1;
    int at = dup(fd_);
    if (at < 0) return -1;
    std::size_t begin = 0;
    while (begin < folder.size()) {
        const std::size_t end = std::min(folder.find('/', begin), folder.size());
        const std::string component = folder.substr(begin, end - begin);
        begin = end + 1;
        if (mkdirat(at, component.c_str(), 0777) != 0 && errno != EEXIST) {
            const int cause = errno;
            close(at);
            errno = cause;
            return -1;
        }
        const int next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int cause = errno;
        close(at);
        if (next < 0) {
            // A file or a link where a folder goes.
            errno = cause == ELOOP ? ENOTDIR : cause;
            return -1;
        }
        at = next;
    }
    if (cleaned_.insert(folder).second) itdb::RemoveLeftoverTemporaries(at);
    lastFolder_ = folder;
    lastFd_ = at;
    return at;
}

CopyResult CopyFile(const char *source, CopyFolder &folder, const std::string &name,
                    const std::function<void(std::uint64_t)> &advance, const itdb::PlayTags *tags,
                    const std::function<void(std::uint64_t)> &opened) {
    CopyResult result;
    // Nothing at the source decides what is read: no link is followed, a
    // FIFO cannot block the open, no terminal becomes ours.
    const int in = open(source, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        const int cause = errno;
        result.kind = cause == ENOENT || cause == ENOTDIR || cause == ELOOP ? CopyResult::Kind::kNotOnPlayer
                                                                            : CopyResult::Kind::kFailed;
        result.cause = cause == ELOOP ? kLink : std::strerror(cause);
        result.error = cause;
        result.sourceFailed = true;
        return result;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.kind = CopyResult::Kind::kNotOnPlayer;
        result.cause = kNotRegular;
        close(in);
        return result;
    }
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    result.kind = CopyResult::Kind::kFailed;
    auto fail = [&](int error, Side side, itdb::Refusal refusal = itdb::Refusal::kNone) {
        result.error = error;
        result.cause = WriteCause(error, refusal);
        result.sourceFailed = side == Side::kSource;
        // Nothing more can be written where the target's device failed.
        result.stop = side == Side::kTarget ? itdb::IsDeviceFailure(error) : TargetError(error);
        close(in);
        return result;
    };
    const int dir = folder.FolderOf(name);
    if (dir < 0) return fail(errno, Side::kTarget);
    // The copy is a temporary until whole, with the source's time.
    itdb::WholeFile file;
    if (!file.Create(dir, Leaf(name).c_str())) return fail(file.Error(), Side::kTarget, file.Refused());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (opened) opened(size);
    if (const Side side = CopyBytes(in, file.Fd(), size, &result.bytes, advance); side != Side::kNone) {
        const int cause = errno;
        file.Abandon();
        return fail(cause, side);
    }
    // The copy takes its name only when it holds the bytes the source had
    // at the open: a source cut, grown or written meanwhile, or one whose
    // reads ended early (a failing player, a network or FUSE file system),
    // is no copy.
    struct stat after;
    if (fstat(in, &after) != 0) {
        const int cause = errno;
        file.Abandon();
        return fail(cause, Side::kSource);
    }
    if (!Unchanged(st, after) || result.bytes != size) {
        file.Abandon();
        result.error = 0;
        result.cause = !Unchanged(st, after)
                           ? std::string(kSourceChanged)
                           : "read only " + std::to_string(result.bytes) + " of " + std::to_string(size) + " bytes";
        close(in);
        return result;
    }
    if (tags) {
        std::string cause;
        if (itdb::WritePlayTags(file.Fd(), Leaf(name).c_str(), *tags, cause) == itdb::TagWrite::kFailed) {
            // TagLib may have left the temporary in part rewritten: it goes,
            // and the copy is made again as it is on the player.
            file.Abandon();
            close(in);
            CopyResult plain = CopyFile(source, folder, name, [](std::uint64_t) {});
            if (plain.kind == CopyResult::Kind::kCopied) plain.tagProblem = cause;
            return plain;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (futimens(file.Fd(), times) != 0) return fail(errno, Side::kTarget);
    if (!file.Commit()) return fail(file.Error(), Side::kTarget, file.Refused());
    close(in);
    result.kind = CopyResult::Kind::kCopied;
    result.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return result;
}

}  // namespace itdb2m3u

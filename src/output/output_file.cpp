/*
 * Sends the bytes of one export file at a time through a reusable buffer to a descriptor, either
 * that of a WholeFile temporary or one the host lent. Open or OpenDescriptor resets the counters,
 * callers fill the buffer through Reserve and Commit, Flush empties it, and Close flushes before
 * the temporary is committed. Errors go through Fail, which sets fd_ to -1; from then on Reserve
 * gives null, so Write does nothing and Close returns false until the next file begins.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/allocator.h"
#include "common/log.h"
#include "file_system/join_path.h"
#include "file_system/whole_file.h"

namespace itdb {
namespace {

// The directory and every missing parent, made as by mkdir -p: each prefix
// that ends at a '/' in turn. errno tells why on false, and failed the
// prefix that could not be made.
bool MakeDirectories(const char *path, char (&failed)[PATH_MAX]) {
    const std::size_t length = std::strlen(path);
    std::snprintf(failed, sizeof failed, "%s", path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    char prefix[PATH_MAX];
    std::memcpy(prefix, path, length + 1);
    // Starting at 1 keeps a leading '/' from giving an empty prefix: "/a/b" tries "/a", then
    // "/a/b".
    for (std::size_t end = 1; end <= length; ++end) {
        if (end < length && prefix[end] != '/') continue;
        if (end < length && prefix[end - 1] == '/') continue;  // "a//b"
        const char saved = prefix[end];
        prefix[end] = '\0';
        struct stat st;
        // The cause is mkdir's unless the prefix is there after all.
        bool made = mkdir(prefix, 0777) == 0;
        if (!made) {
            const int cause = errno;
            // Making a directory that exists can fail with something other than EEXIST, for
            // example on a read-only file system, so stat decides then. A plain file passes as
            // EEXIST here and is caught by the next mkdir or by the O_DIRECTORY open.
            made = cause == EEXIST || (stat(prefix, &st) == 0 && S_ISDIR(st.st_mode));
            errno = cause;
        }
        if (!made) {
            std::memcpy(failed, prefix, end + 1);
            return false;
        }
        prefix[end] = saved;
    }
    if (length == 0) {
        errno = ENOENT;
        return false;
    }
    return true;
}

}  // namespace

OutputDirectory::OutputDirectory(const char *path) : path_(path) {
    if (!MakeDirectories(path, failedPath_)) {
        error_ = errno;
        ITDB_LOG("cannot make directory %s: %s", path, std::strerror(error_));
        return;
    }
    fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        std::snprintf(failedPath_, sizeof failedPath_, "%s", path);
        ITDB_LOG("cannot open directory %s: %s", path, std::strerror(error_));
    }
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) close(fd_);
}

// A file still open is finished and given its name here, so one that must not appear has to be
// given up with Fail first.
OutputFile::~OutputFile() {
    Close();
    FreeWorking(buffer_);
}

bool OutputFile::Open(const char *name) {
    Close();
    // The pointer is kept, not the text: name must stay valid for as long as Fail may log it.
    name_ = name;
    error_ = 0;
    used_ = 0;
    flushed_ = 0;
    if (!file_.Create(directory_->Fd(), name)) {
        Fail(file_.Error(), file_.Refused());
        return false;
    }
    fd_ = file_.Fd();
    return TakeBuffer();
}

bool OutputFile::OpenDescriptor(int fd, const char *name) {
    Close();
    name_ = name;
    error_ = 0;
    used_ = 0;
    flushed_ = 0;
    fd_ = fd;
    borrowed_ = true;
    return TakeBuffer();
}

bool OutputFile::TakeBuffer() {
    if (!buffer_) {
        buffer_ = static_cast<char *>(AllocWorking(kBufferSize));
        if (!buffer_) {
            Fail(ENOMEM);
            return false;
        }
        capacity_ = kBufferSize;
    }
    return true;
}

char *OutputFile::ReserveSlowly(std::size_t size) {
    if (fd_ < 0) return nullptr;
    // Flushing leaves used_ at 0, so the whole buffer is free and can be replaced without carrying
    // anything over.
    if (!Flush()) return nullptr;
    if (size > capacity_) {
        // An entry larger than the buffer (a very long prefix): a buffer
        // that holds it.
        char *larger = static_cast<char *>(AllocWorking(size));
        if (!larger) {
            Fail(ENOMEM);
            return nullptr;
        }
        FreeWorking(buffer_);
        buffer_ = larger;
        capacity_ = size;
    }
    return buffer_;
}

bool OutputFile::Flush() {
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. Zero bytes for a
    // non-empty request counts as EIO, as repeating it might never end.
    while (done < used_) {
        const ssize_t n = write(fd_, buffer_ + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    flushed_ += used_;
    used_ = 0;
    return true;
}

int OutputFile::KeepDescriptor() const { return fd_ >= 0 ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

OutputFile::Copy OutputFile::CopyFrom(int source, off_t offset, std::uint64_t length) {
    if (fd_ < 0) return Copy::kFailed;
    if (!Flush()) return Copy::kFailed;
    // With the buffer emptied, flushed_ is the size to cut back to if the source fails, and the
    // buffer is free to carry the copy.
    const off_t start = static_cast<off_t>(flushed_);
    std::uint64_t done = 0;
    while (done < length) {
        // With a buffer of 262144 bytes, a length of 300000 asks for 262144 and then, after a full
        // read, for 37856.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, length - done));
        const ssize_t n = pread(source, buffer_, want, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A source another process cut short, or that cannot be read:
            // the file goes back to what it held, for the caller to write.
            if (ftruncate(fd_, start) == 0 && lseek(fd_, start, SEEK_SET) == start) {
                flushed_ = static_cast<std::uint64_t>(start);
                return Copy::kNotMade;
            }
            Fail(errno);
            return Copy::kFailed;
        }
        used_ = static_cast<std::size_t>(n);
        if (!Flush()) return Copy::kFailed;
        done += static_cast<std::uint64_t>(n);
    }
    return Copy::kDone;
}

void OutputFile::Refuse(const char *name, int error) {
    Close();
    name_ = name;
    // Cleared so that Fail does not return early on an earlier file's error.
    error_ = 0;
    Fail(error);
}

void OutputFile::Fail(int error, Refusal refusal) {
    // The first error stays, so a later failure of the same file cannot hide its cause.
    if (error_) return;
    error_ = error;
    refusal_ = refusal;
    ITDB_LOG("cannot write %s: %s", directory_ ? JoinedPath(directory_->Path(), name_).c_str() : name_,
             DescribeWriteError(error));
    fd_ = -1;
    if (borrowed_)
        borrowed_ = false;
    else
        file_.Abandon();
}

ItdbError OutputFile::Cause() const {
    ItdbError cause{};
    switch (refusal_) {
        case Refusal::kLink: cause.code = ITDB_E_SYMBOLIC_LINK; return cause;
        case Refusal::kDirectory: cause.code = ITDB_E_IS_DIRECTORY; return cause;
        case Refusal::kNotRegular: cause.code = ITDB_E_NOT_REGULAR_FILE; return cause;
        case Refusal::kOtherLinks: cause.code = ITDB_E_OTHER_LINKS; return cause;
        case Refusal::kNone: break;
    }
    if (error_ == 0) return cause;
    cause.code = error_ == ENOMEM ? ITDB_E_OUT_OF_MEMORY : ITDB_E_WRITE_FAILED;
    cause.system_errno = error_;
    return cause;
}

bool OutputFile::Close() {
    if (fd_ < 0) return !error_;
    // A failed flush has already given the temporary up through Fail, so Commit is not reached
    // with bytes missing.
    if (!Flush()) return false;
    fd_ = -1;
    if (borrowed_) {
        borrowed_ = false;
        return true;
    }
    if (!file_.Commit()) {
        Fail(file_.Error(), file_.Refused());
        return false;
    }
    return true;
}

}  // namespace itdb

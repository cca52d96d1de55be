#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/allocator.h"
#include "common/log.h"

namespace itdb {
namespace {

constexpr const char *kNotRegular = "not a regular file";
constexpr const char *kOtherLinks = "has other links";

// The directory and every missing parent, made as by mkdir -p: each prefix
// that ends at a '/' in turn. errno tells why on false.
bool MakeDirectories(const char *path) {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    char prefix[PATH_MAX];
    std::memcpy(prefix, path, length + 1);
    for (std::size_t end = 1; end <= length; ++end) {
        if (end < length && prefix[end] != '/') continue;
        if (end < length && prefix[end - 1] == '/') continue;  // "a//b"
        const char saved = prefix[end];
        prefix[end] = '\0';
        struct stat st;
        const bool made =
            mkdir(prefix, 0777) == 0 || errno == EEXIST || (stat(prefix, &st) == 0 && S_ISDIR(st.st_mode));
        prefix[end] = saved;
        if (!made) return false;
    }
    if (length == 0) {
        errno = ENOENT;
        return false;
    }
    return true;
}

}  // namespace

OutputDirectory::OutputDirectory(const char *path) : path_(path) {
    if (!MakeDirectories(path)) {
        ITDB_LOG("cannot make directory %s: %s", path, std::strerror(errno));
        return;
    }
    fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) ITDB_LOG("cannot open directory %s: %s", path, std::strerror(errno));
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) close(fd_);
}

OutputFile::~OutputFile() {
    Close();
    FreeWorking(buffer_);
}

bool OutputFile::Open(const char *name) {
    Close();
    name_ = name;
    failure_ = nullptr;
    used_ = 0;
    // Nothing planted where the file goes decides where the bytes land: no
    // link is followed, a FIFO cannot block us, and nothing is emptied
    // before it is known to be a file of ours alone.
    const int fd = openat(directory_->Fd(), name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(std::strerror(errno));
        return false;
    }
    struct stat st;
    const char *refusal = nullptr;
    if (fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = kNotRegular;
    else if (st.st_nlink > 1)
        refusal = kOtherLinks;
    if (refusal) {
        close(fd);
        Fail(refusal);
        return false;
    }
    // A file just made is empty already.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
        const int cause = errno;
        close(fd);
        Fail(std::strerror(cause));
        return false;
    }
    fd_ = fd;
    return TakeBuffer();
}

bool OutputFile::OpenDescriptor(int fd, const char *name) {
    Close();
    name_ = name;
    failure_ = nullptr;
    used_ = 0;
    fd_ = fd;
    borrowed_ = true;
    return TakeBuffer();
}

bool OutputFile::TakeBuffer() {
    if (!buffer_) {
        buffer_ = static_cast<char *>(AllocWorking(kBufferSize));
        if (!buffer_) {
            Fail(std::strerror(ENOMEM));
            return false;
        }
        capacity_ = kBufferSize;
    }
    return true;
}

char *OutputFile::ReserveSlowly(std::size_t size) {
    if (fd_ < 0) return nullptr;
    if (!Flush()) return nullptr;
    if (size > capacity_) {
        // An entry larger than the buffer (a very long prefix): a buffer
        // that holds it.
        char *larger = static_cast<char *>(AllocWorking(size));
        if (!larger) {
            Fail(std::strerror(ENOMEM));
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
    while (done < used_) {
        const ssize_t n = write(fd_, buffer_ + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
}

void OutputFile::Refuse(const char *name, const char *cause) {
    Close();
    name_ = name;
    failure_ = nullptr;
    Fail(cause);
}

void OutputFile::Fail(const char *cause) {
    if (failure_) return;
    failure_ = cause;
    char path[PATH_MAX + NAME_MAX + 2];
    if (directory_)
        std::snprintf(path, sizeof path, "%s/%s", directory_->Path(), name_);
    else
        std::snprintf(path, sizeof path, "%s", name_);
    ITDB_LOG("cannot write %s: %s", path, cause);
    if (fd_ < 0) return;
    if (borrowed_) {
        fd_ = -1;
        borrowed_ = false;
        return;
    }
    close(fd_);
    fd_ = -1;
    Remove();
}

// What was written of a failed file is no playlist file: it goes.
void OutputFile::Remove() { unlinkat(directory_->Fd(), name_, 0); }

bool OutputFile::Close() {
    if (fd_ < 0) return !failure_;
    if (!Flush()) return false;
    const int fd = fd_;
    fd_ = -1;
    if (borrowed_) {
        borrowed_ = false;
        return true;
    }
    if (close(fd) != 0) {
        Fail(std::strerror(errno));
        Remove();
        return false;
    }
    return true;
}

}  // namespace itdb

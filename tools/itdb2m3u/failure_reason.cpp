#include "failure_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace itdb2m3u {

std::string FindFailureReason(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    // Opened as the library opens it, so that a FIFO cannot hang us nor a
    // terminal become ours; nothing is read from what is no regular file.
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string reason;
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (st.st_size == 0) {
        reason = "empty file";
    } else {
        char code[4];
        ssize_t got;
        do {
            got = read(fd, code, sizeof code);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            reason = std::strerror(errno);
        else if (got == 0 && S_ISREG(st.st_mode))
            reason = "empty file";
        else if (static_cast<std::size_t>(got) < sizeof code || std::memcmp(code, "mhbd", sizeof code) != 0)
            reason = "not a database";
    }
    close(fd);
    return reason;
}

std::string FindExportFailureReason(const char *outdir) {
    if (!*outdir) return std::strerror(ENOENT);
    // The directory, or the nearest of its parents that exists.
    std::string dir = outdir;
    struct stat st;
    while (stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        const std::size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos) {
            dir.assign(1, '.');
        } else {
            dir.resize(slash == 0 ? 1 : slash);
        }
    }
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) == 0 && fs.f_blocks > 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
    return {};
}

}  // namespace itdb2m3u

/*
 * Goes through the copies in the order given and, for the first in each folder that yields art,
 * writes that art beside it as a cover file. A set of settled folders makes the rest of a folder's
 * copies pass without being opened. The art is read whole into memory, then goes through a
 * WholeFile created in the folder, and only its Commit counts as written. A failure is told on
 * standard error and counted, and the loop goes on with the next folder.
 */
#include "covers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "options.h"
#include "tags/file_tags.h"
#include "terminal_text.h"
#include "whole_file.h"

namespace itdb2m3u {
namespace {

// One write may take only part of the buffer, so the loop goes on from what was taken. A signal's
// interruption is retried, and a write of 0 bytes ends it as a failure instead of looping for
// ever.
bool WriteAll(int fd, const std::vector<unsigned char> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The art of the copy at path; kNone when it holds none.
itdb::CoverFormat ArtOf(const std::string &path, std::vector<unsigned char> &bytes) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps a FIFO of that name
    // from hanging the open; fstat then lets only a regular file be read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return itdb::CoverFormat::kNone;
    struct stat st;
    itdb::CoverFormat format = itdb::CoverFormat::kNone;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) format = itdb::ReadCoverArt(fd, path.c_str(), bytes);
    close(fd);
    return format;
}

}  // namespace

CoversOutcome WriteCovers(const std::vector<std::string> &copies) {
    CoversOutcome outcome;
    std::set<std::string> done;  // folders that have their cover, or had one
    for (const std::string &copy : copies) {
        const std::size_t slash = copy.rfind('/');
        if (copy.empty() || slash == std::string::npos) continue;
        const std::string folder = copy.substr(0, slash);
        if (done.count(folder)) continue;
        struct stat st;
        // A cover there already, of either kind, is left alone.
        if (lstat((folder + "/cover.jpg").c_str(), &st) == 0 || lstat((folder + "/cover.png").c_str(), &st) == 0) {
            done.insert(folder);
            continue;
        }
        std::vector<unsigned char> bytes;
        const itdb::CoverFormat format = ArtOf(copy, bytes);
        if (format == itdb::CoverFormat::kNone) continue;  // the folder's next copy may hold some
        // Settled before the write is tried, so a folder that cannot be written is told once, not
        // again for each of its copies.
        done.insert(folder);
        const char *name = format == itdb::CoverFormat::kPng ? "cover.png" : "cover.jpg";
        const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = dirFd < 0 ? errno : 0;
        if (dirFd >= 0) {
            itdb::WholeFile file;
            if (!file.Create(dirFd, name, 0644))
                error = file.Error();
            else if (!WriteAll(file.Fd(), bytes))
                error = errno ? errno : EIO;
            else if (!file.Commit())
                error = file.Error();
            if (error != 0) file.Abandon();
            close(dirFd);
        }
        if (error != 0) {
            std::fprintf(stderr, "%s: cannot write %s/%s: %s\n", kProgram, ForTerminal(folder).c_str(), name,
                         itdb::DescribeWriteError(error));
            ++outcome.failed;
        } else {
            ++outcome.written;
        }
    }
    return outcome;
}

}  // namespace itdb2m3u

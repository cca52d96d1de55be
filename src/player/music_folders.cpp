#include "player/music_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/allocator.h"
#include "common/log.h"
#include "common/test_hooks.h"
#include "file_system/any_case.h"
#include "player/player_file.h"

namespace itdb {
namespace {

// The names of one directory, read once, in byte order, from its open
// descriptor; kept in working memory.
class Listing {
public:
    Listing() = default;
    ~Listing() {
        FreeWorking(sorted_);
        FreeWorking(names_);
    }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // The names of the directory open at dirFd (left open). 0, or why they
    // could not be read.
    int Read(int dirFd) {
        if (DirectoryListed) DirectoryListed();
        const int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return errno;
        DIR *d = fdopendir(own);
        if (!d) {
            const int error = errno;
            close(own);
            return error;
        }
        int error = 0;
        std::size_t used = 0;
        for (;;) {
            errno = 0;
            const dirent *entry = readdir(d);
            if (!entry) {
                error = errno;
                break;
            }
            // Side files of desktops ("._NAME", ".DS_Store") and the two dots.
            if (entry->d_name[0] == '.') continue;
            const std::size_t length = std::strlen(entry->d_name) + 1;
            if (capacity_ - used < length) {
                const std::size_t grown = capacity_ ? capacity_ * 2 : 4096;
                char *more = static_cast<char *>(AllocWorking(grown));
                if (!more) {
                    error = ENOMEM;
                    break;
                }
                if (used) std::memcpy(more, names_, used);
                FreeWorking(names_);
                names_ = more;
                capacity_ = grown;
            }
            std::memcpy(names_ + used, entry->d_name, length);
            used += length;
            ++count_;
        }
        closedir(d);
        if (error == 0 && count_ > 0) {
            sorted_ = static_cast<const char **>(AllocWorking(count_ * sizeof *sorted_));
            if (!sorted_) {
                error = ENOMEM;
            } else {
                const char *name = names_;
                for (std::size_t i = 0; i < count_; ++i, name += std::strlen(name) + 1) sorted_[i] = name;
                std::qsort(sorted_, count_, sizeof *sorted_, [](const void *a, const void *b) {
                    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
                });
            }
        }
        if (error != 0) count_ = 0;
        return error;
    }

    std::size_t Count() const { return count_; }
    const char *Name(std::size_t i) const { return sorted_[i]; }

private:
    char *names_ = nullptr;
    std::size_t capacity_ = 0;
    const char **sorted_ = nullptr;
    std::size_t count_ = 0;
};

// As input: no link followed, no terminal taken, no FIFO waited on.
constexpr int kInputFlags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// An entry that cannot be read: logged, and unless it is only not what
// was looked for (a link, a FIFO), told to the visitor as the machine's
// failure.
void Unreadable(const char *path, int error, const char *wanted, MusicVisitor &visitor) {
    if (IsMachineFailure(error)) {
        ITDB_LOG("failed to read %s: %s", path, std::strerror(error));
        visitor.Failed(path, error);
    } else {
        ITDB_LOG("left out %s: not a %s", path, wanted);
    }
}

// The folder's regular files, to the visitor; false when it stopped.
bool WalkFolder(int folderFd, char (&path)[PATH_MAX], std::size_t folderAt, MusicVisitor &visitor) {
    Listing files;
    const std::size_t folderLength = std::strlen(path);
    const int listed = files.Read(folderFd);
    if (listed != 0) {
        Unreadable(path, listed, "folder", visitor);
        return true;
    }
    // Each file opened in the folder as it was opened, never through a
    // path that could have become a link since.
    for (std::size_t i = 0; i < files.Count(); ++i) {
        const int n = std::snprintf(path + folderLength, sizeof path - folderLength, "/%s", files.Name(i));
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path - folderLength) continue;
        const int fd = openat(folderFd, files.Name(i), kInputFlags);
        if (fd < 0) {
            Unreadable(path, errno, "regular file", visitor);
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            const int error = errno;
            close(fd);
            Unreadable(path, error, "regular file", visitor);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            ITDB_LOG("left out %s: not a regular file", path);
            continue;
        }
        const MusicFile file{path, folderAt, fd, static_cast<std::uint64_t>(st.st_size)};
        const bool goOn = visitor.Visit(file);
        close(fd);
        if (!goOn) return false;
    }
    path[folderLength] = '\0';
    return true;
}

// dir/name found in any case into out; false when missing or unreadable.
bool FindBelow(const char *dir, const char *name, char (&out)[PATH_MAX], int &error) {
    DirectoryNames names(dir, {AllocWorking, FreeWorking});
    EntryName entry;
    const Lookup looked = names.Find(name, entry);
    if (looked != Lookup::kFound) {
        if (looked == Lookup::kFailed && IsMachineFailure(names.Error())) error = names.Error();
        return false;
    }
    const int n = std::snprintf(out, sizeof out, "%s/%s", *dir ? dir : "", entry);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof out;
}

}  // namespace

bool FindMusicFolder(const char *path, char (&music)[PATH_MAX], int &error) {
    error = 0;
    char base[PATH_MAX];
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A mount point.
        const int n = std::snprintf(base, sizeof base, "%s", path);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof base) return false;
        std::size_t length = std::strlen(base);
        while (length > 1 && base[length - 1] == '/') base[--length] = '\0';
        char control[PATH_MAX];
        if (!FindBelow(std::strcmp(base, "/") == 0 ? "" : base, "iPod_Control", control, error)) return false;
        return FindBelow(control, "Music", music, error);
    }
    // A database: two folders up from it is where its folder lies beside
    // the music folder. "" is the root; a bare name lies in ".".
    const int n = std::snprintf(base, sizeof base, "%s", path);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof base) return false;
    for (int up = 0; up < 2 && *base; ++up) {
        char *slash = std::strrchr(base, '/');
        if (!slash) {
            // A bare name: the database in ".", whose parent is "..", or
            // its folder in ".".
            std::snprintf(base, sizeof base, "%s", up == 0 ? ".." : ".");
            break;
        }
        *slash = '\0';
    }
    return FindBelow(base, "Music", music, error);
}

MusicWalk WalkMusicFolders(const char *music, MusicVisitor &visitor) {
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s", music);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return MusicWalk::kDone;
    const std::size_t musicLength = std::strlen(path);
    const int musicFd = open(path, kInputFlags | O_DIRECTORY);
    if (musicFd < 0) {
        Unreadable(path, errno, "folder", visitor);
        return MusicWalk::kDone;
    }
    Listing folders;
    const int listed = folders.Read(musicFd);
    if (listed != 0) {
        close(musicFd);
        Unreadable(path, listed, "folder", visitor);
        return MusicWalk::kDone;
    }
    MusicWalk walk = MusicWalk::kDone;
    for (std::size_t i = 0; i < folders.Count() && walk == MusicWalk::kDone; ++i) {
        const int m = std::snprintf(path + musicLength, sizeof path - musicLength, "/%s", folders.Name(i));
        if (m < 0 || static_cast<std::size_t>(m) >= sizeof path - musicLength) continue;
        const int folderFd = openat(musicFd, folders.Name(i), kInputFlags | O_DIRECTORY);
        if (folderFd < 0) {
            const int error = errno;
            // A file beside the folders is none of the music, and says so
            // without a word; a link in a folder's place is logged.
            struct stat st;
            if (error != ENOTDIR ||
                (fstatat(musicFd, folders.Name(i), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
                Unreadable(path, error == ENOTDIR ? ELOOP : error, "folder", visitor);
            continue;
        }
        if (!WalkFolder(folderFd, path, musicLength + 1, visitor)) walk = MusicWalk::kStopped;
        close(folderFd);
    }
    close(musicFd);
    return walk;
}

}  // namespace itdb

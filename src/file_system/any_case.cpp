/*
 * Finds a directory entry by name, first exactly with stat, then in any case by binary search over
 * a sorted listing. The listing is read at most once per object, and an error in reading it stays
 * for each later lookup that needs it. The names lie end to end in one buffer and a second array
 * points into it; each asks the caller's allocator for memory only when the room inside the object
 * is too small.
 */
#include "any_case.h"

#include "../common/test_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace itdb {
namespace {

// In any case first, then in byte order: the first of a run of names that
// match in any case is the one a lookup takes.
int CompareNames(const void *a, const void *b) {
    const char *left = *static_cast<const char *const *>(a);
    const char *right = *static_cast<const char *const *>(b);
    const int folded = strcasecmp(left, right);
    // "README" and "readme" tie when folded; byte order then puts "README" first.
    return folded != 0 ? folded : std::strcmp(left, right);
}

// A directory opened as input: no terminal taken, no FIFO waited on, and
// only a directory read.
DIR *OpenDirectory(const char *dir, int &error) {
    // open fails on an empty path, so "" becomes "/" here; Find needs no such step, as its "%s/%s"
    // already gives "/name".
    const int fd = open(*dir ? dir : "/", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st;
    const int checked = fstat(fd, &st);
    if (checked != 0 || !S_ISDIR(st.st_mode)) {
        error = checked != 0 ? errno : ENOTDIR;
        close(fd);
        return nullptr;
    }
    // From here a successful stream owns fd, and closedir closes it.
    DIR *d = fdopendir(fd);
    if (!d) {
        // Saved before close, which may set errno itself.
        error = errno;
        close(fd);
    }
    return d;
}

}  // namespace

DirectoryNames::DirectoryNames(const char *dir, ListingMemory memory) : dir_(dir), memory_(memory) {}

DirectoryNames::~DirectoryNames() {
    // sorted_ is still null when nothing was listed, so memory_.free must accept null.
    if (sorted_ != inlineSorted_) memory_.free(sorted_);
    if (names_ != inlineNames_) memory_.free(names_);
}

bool DirectoryNames::List() {
    listed_ = true;
    if (DirectoryListed) DirectoryListed();
    DIR *d = OpenDirectory(dir_, error_);
    if (!d) return false;
    std::size_t used = 0;
    std::size_t capacity = kInlineNames;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *entry = readdir(d);
        if (!entry) {
            error_ = errno;
            break;
        }
        const std::size_t length = std::strlen(entry->d_name) + 1;
        if (capacity - used < length) {
            const std::size_t grown = capacity * 2;
            char *more = static_cast<char *>(memory_.alloc(grown));
            if (!more) {
                error_ = ENOMEM;
                break;
            }
            if (used) std::memcpy(more, names_, used);
            if (names_ != inlineNames_) memory_.free(names_);
            names_ = more;
            capacity = grown;
        }
        std::memcpy(names_ + used, entry->d_name, length);
        used += length;
        ++count_;
    }
    closedir(d);
    if (error_ == 0 && count_ > 0) {
        sorted_ = count_ <= kInlineCount ? inlineSorted_
                                         : static_cast<const char **>(memory_.alloc(count_ * sizeof *sorted_));
        if (!sorted_) {
            error_ = ENOMEM;
        } else {
            // Pointers are taken only now, since growing the buffer moves the names.
            const char *name = names_;
            for (std::size_t i = 0; i < count_; ++i, name += std::strlen(name) + 1) sorted_[i] = name;
            std::qsort(sorted_, count_, sizeof *sorted_, CompareNames);
        }
    }
    // A listing cut short counts as none, so no lookup is answered from part of a directory.
    if (error_ != 0) count_ = 0;
    return error_ == 0;
}

Lookup DirectoryNames::Find(const char *name, EntryName &found) {
    char exact[PATH_MAX];
    const int n = std::snprintf(exact, sizeof exact, "%s/%s", dir_, name);
    struct stat st;
    // A path too long for the buffer is not tried, since cut short it would name something else.
    // stat follows links, so a dangling link fails here but can still be found in the listing.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof exact && stat(exact, &st) == 0) {
        // A name that is there fits an entry's name.
        std::snprintf(found, sizeof found, "%s", name);
        return Lookup::kFound;
    }
    if (!listed_) List();
    if (error_ != 0) return Lookup::kFailed;
    // The first name not before name in any case.
    std::size_t low = 0;
    // With a, README, readme, z and the name "ReadMe", high goes 4, 2, 1, then "a" moves low to 1:
    // README, the first of its run.
    std::size_t high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (strcasecmp(sorted_[middle], name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // low equals count_ when every name sorts before this one or the listing is empty;
    // sorted_[low] must not be read then.
    if (low == count_ || strcasecmp(sorted_[low], name) != 0) return Lookup::kMissing;
    std::snprintf(found, sizeof found, "%s", sorted_[low]);
    return Lookup::kFound;
}

bool FindInAnyCase(const char *dir, const char *name, EntryName &found) {
    DirectoryNames names(dir, {std::malloc, std::free});
    return names.Find(name, found) == Lookup::kFound;
}

}  // namespace itdb

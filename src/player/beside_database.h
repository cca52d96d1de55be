// Finds the player's own files in the database's directory: a name matched
// exactly, then in any case, as a mounted player's names come in either.
// The directory is read at most once for all the names an open looks up.
#pragma once

#include <climits>
#include <cstddef>

#include "file_system/any_case.h"

namespace itdb {

// A file's path beside the database, and where its name starts in it.
struct BesidePath {
    char path[PATH_MAX];
    std::size_t nameAt = 0;
    const char *Name() const { return path + nameAt; }
};

class BesideDatabase {
public:
    explicit BesideDatabase(const char *databasePath);
    BesideDatabase(const BesideDatabase &) = delete;
    BesideDatabase &operator=(const BesideDatabase &) = delete;

    // The file called name beside the database: the exact name when it is
    // there, else the first entry in byte order whose name matches in any
    // case. kMissing also when the path would not fit; kFailed when the
    // directory had to be read and could not be (Error()).
    Lookup Find(const char *name, BesidePath &found);
    // The directory, as a failure to read it names it.
    const char *Directory() const { return *directory_ ? directory_ : "/"; }
    int Error() const { return names_.Error(); }

private:
    char directory_[PATH_MAX] = {};  // "" for the root
    bool fits_ = false;
    DirectoryNames names_;
};

}  // namespace itdb

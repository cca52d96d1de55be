// Finds the player's own files in the database's directory: a name matched
// exactly, then in any case, as a mounted player's names come in either.
#pragma once

#include <climits>
#include <cstddef>

namespace itdb {

// A file's path beside the database, and where its name starts in it.
struct BesidePath {
    char path[PATH_MAX];
    std::size_t nameAt = 0;
    const char *Name() const { return path + nameAt; }
};

// The file called name in the directory of databasePath: the exact name
// when it is there, else the first entry in byte order whose name matches
// in any case. False when there is none (or the path would not fit).
bool FindBesideDatabase(const char *databasePath, const char *name, BesidePath &found);

}  // namespace itdb

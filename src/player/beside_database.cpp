#include "player/beside_database.h"

#include <cstdio>
#include <cstring>

#include "file_system/any_case.h"

namespace itdb {
namespace {

// dir/name into found; false when it does not fit.
bool Join(const char *dir, std::size_t dirLength, const char *name, BesidePath &found) {
    const int n = std::snprintf(found.path, sizeof found.path, "%.*s/%s", static_cast<int>(dirLength), dir, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof found.path) return false;
    found.nameAt = dirLength + 1;
    return true;
}

}  // namespace

bool FindBesideDatabase(const char *databasePath, const char *name, BesidePath &found) {
    const char *slash = std::strrchr(databasePath, '/');
    // A bare file name lies in the working directory; "/x" in the root.
    const char *dir = slash ? databasePath : ".";
    const std::size_t dirLength = slash ? static_cast<std::size_t>(slash - databasePath) : 1;
    char directory[PATH_MAX];
    const int n = std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(dirLength), dir);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof directory) return false;
    EntryName entry;
    return FindInAnyCase(directory, name, entry) && Join(dir, dirLength, entry, found);
}

}  // namespace itdb

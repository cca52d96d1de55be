/*
 * Splits the directory off the database's path once, then looks names up in it and joins each
 * entry found to that directory.
 */
#include "player/beside_database.h"

#include <cstdio>
#include <cstring>

#include "common/allocator.h"

namespace itdb {

BesideDatabase::BesideDatabase(const char *databasePath) : names_(directory_, {AllocWorking, FreeWorking}) {
    const char *slash = std::strrchr(databasePath, '/');
    // A bare file name lies in the working directory; "/x" in the root.
    const char *dir = slash ? databasePath : ".";
    // "/mnt/db" gives 4, so "/mnt"; "/x" gives 0, so an empty text, which Find's "%s/%s" turns
    // into "/name".
    const std::size_t dirLength = slash ? static_cast<std::size_t>(slash - databasePath) : 1;
    const int n = std::snprintf(directory_, sizeof directory_, "%.*s", static_cast<int>(dirLength), dir);
    // snprintf returns the length it wanted, so a result of the buffer's size or more means the
    // text was cut.
    fits_ = n >= 0 && static_cast<std::size_t>(n) < sizeof directory_;
}

Lookup BesideDatabase::Find(const char *name, BesidePath &found) {
    if (!fits_) return Lookup::kMissing;
    EntryName entry;
    const Lookup looked = names_.Find(name, entry);
    if (looked != Lookup::kFound) return looked;
    const int n = std::snprintf(found.path, sizeof found.path, "%s/%s", directory_, entry);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof found.path) return Lookup::kMissing;
    found.nameAt = std::strlen(directory_) + 1;
    return Lookup::kFound;
}

}  // namespace itdb

/*
 * Finds a file in the database's directory, first under the exact name, then by listing the
 * directory and comparing names without regard to case. Both ways build the path through Join,
 * which rejects one that would be cut.
 */
#include "reader/beside_database.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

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
    // For "/x" the length is 0 and Join gives "/name"; for a bare "x" it is 1 and gives "./name".
    const std::size_t dirLength = slash ? static_cast<std::size_t>(slash - databasePath) : 1;
    if (!Join(dir, dirLength, name, found)) return false;
    struct stat st;
    if (stat(found.path, &st) == 0) return true;

    // The directory alone, to list it.
    char listed[PATH_MAX];
    const int n = std::snprintf(listed, sizeof listed, "%.*s", static_cast<int>(dirLength), dir);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof listed) return false;
    DIR *d = opendir(dirLength == 0 ? "/" : listed);
    if (!d) return false;
    char best[sizeof(dirent::d_name)] = {};
    bool any = false;
    while (const dirent *entry = readdir(d)) {
        if (strcasecmp(entry->d_name, name) != 0) continue;
        // Of several spellings the lowest in byte order wins, so the result does not depend on
        // listing order: "PLAY" beats "Play" since 'L' sorts before 'l'.
        if (!any || std::strcmp(entry->d_name, best) < 0) {
            std::snprintf(best, sizeof best, "%s", entry->d_name);
            any = true;
        }
    }
    closedir(d);
    return any && Join(dir, dirLength, best, found);
}

}  // namespace itdb

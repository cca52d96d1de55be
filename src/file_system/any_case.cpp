#include "any_case.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace itdb {

bool FindInAnyCase(const char *dir, const char *name, EntryName &found) {
    char exact[PATH_MAX];
    const int n = std::snprintf(exact, sizeof exact, "%s/%s", dir, name);
    struct stat st;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof exact && stat(exact, &st) == 0) {
        // A name that is there fits an entry's name.
        std::snprintf(found, sizeof found, "%s", name);
        return true;
    }
    DIR *d = opendir(*dir ? dir : "/");
    if (!d) return false;
    bool any = false;
    while (const dirent *entry = readdir(d)) {
        if (strcasecmp(entry->d_name, name) != 0) continue;
        if (!any || std::strcmp(entry->d_name, found) < 0) {
            std::snprintf(found, sizeof found, "%s", entry->d_name);
            any = true;
        }
    }
    closedir(d);
    return any;
}

}  // namespace itdb

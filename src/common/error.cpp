// ItdbErrorString, and the places that keep the paths the reports name.
#include "common/error.h"

#include <climits>
#include <cstdio>

namespace itdb {
namespace {

// One place per call that names a path: a report of one call stays good
// while another call fills its own. A save's path is a directory and a
// name within it; an open's, the host's path as given.
char g_paths[3][2 * PATH_MAX];

}  // namespace

const char *KeepErrorPath(ErrorPathOwner owner, const char *path) {
    if (!path) return nullptr;
    char(&kept)[2 * PATH_MAX] = g_paths[static_cast<int>(owner)];
    std::snprintf(kept, sizeof kept, "%s", path);
    return kept;
}

}  // namespace itdb

extern "C" ITDB_API const char *ItdbErrorString(int code) {
    switch (code) {
        case ITDB_E_NONE: return "no error";
        case ITDB_E_INVALID_ARGUMENT: return "a required argument is missing";
        case ITDB_E_OPTIONS: return "the options were refused";
        case ITDB_E_ANOTHER_OPEN: return "another database is open";
        case ITDB_E_HANDLE_NOT_EMPTY: return "the database handle is not empty";
        case ITDB_E_CANNOT_OPEN: return "cannot be opened";
        case ITDB_E_IS_DIRECTORY: return "is a directory";
        case ITDB_E_NOT_REGULAR_FILE: return "not a regular file";
        case ITDB_E_SYMBOLIC_LINK: return "is a symbolic link";
        case ITDB_E_OTHER_LINKS: return "has other hard links";
        case ITDB_E_EMPTY: return "empty file";
        case ITDB_E_TOO_LARGE: return "too large (4 GiB or more)";
        case ITDB_E_NOT_A_DATABASE: return "not a database";
        case ITDB_E_DAMAGED: return "damaged";
        case ITDB_E_COMPRESSED_DAMAGED: return "compressed data damaged";
        case ITDB_E_READ_FAILED: return "read error";
        case ITDB_E_FILE_SHRANK: return "the file got shorter while it was read";
        case ITDB_E_OUT_OF_MEMORY: return "out of memory";
        case ITDB_E_DIRECTORY_FAILED: return "cannot make or open the directory";
        case ITDB_E_WRITE_FAILED: return "write error";
        default: return "unknown error";
    }
}

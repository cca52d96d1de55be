// The one error model of the ABI (ItdbError in every report): how the
// library's code makes one, and where the paths it names are kept.
#pragma once

#include <cerrno>
#include <cstdint>

#include "itunesdb.h"

namespace itdb {

inline ItdbError MakeError(int code, int systemErrno = 0, std::uint64_t offset = 0, const char *path = nullptr) {
    ItdbError error{};
    error.code = code;
    error.system_errno = systemErrno;
    error.offset = offset;
    error.path = path;
    return error;
}

// The calls whose reports name a path: each keeps the last one it named in
// a place of its own, until its next call (the header's contract).
enum class ErrorPathOwner { kOpen, kSave, kExport };

// A copy of path (cut at 2 * PATH_MAX bytes, at most) that lives until the
// next KeepErrorPath of the same owner; null for null.
const char *KeepErrorPath(ErrorPathOwner owner, const char *path);

// The cause of a failure of the machine given as an errno: out of memory
// for ENOMEM, else otherwise.
inline int CodeOfSystemError(int systemErrno, int otherwise) {
    return systemErrno == ENOMEM ? ITDB_E_OUT_OF_MEMORY : otherwise;
}

}  // namespace itdb

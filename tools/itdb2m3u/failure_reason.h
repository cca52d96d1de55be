// Why a database could not be read, as far as the program can tell
// without the library.
#pragma once

#include <string>

namespace itdb2m3u {

// The reason found by looking at the file itself ("No such file or
// directory", "empty file", "not a database", ...), or empty when the file
// looks like a database, so that the library's own message tells the cause.
std::string FindFailureReason(const char *path);

}  // namespace itdb2m3u

// Why a database could not be read, as far as the program can tell
// without the library.
#pragma once

#include <string>

namespace itdb2m3u {

// The reason found by looking at the file itself ("No such file or
// directory", "empty file", "not a database", ...), or empty when the file
// looks like a database, so that the library's own message tells the cause.
std::string FindFailureReason(const char *path);

// Why an export into outdir failed, as far as the directory shows it (a
// component that is no directory, no permission, no space left), or empty
// when it shows nothing, so that the library's lines about each file tell
// the cause.
std::string FindExportFailureReason(const char *outdir);

}  // namespace itdb2m3u

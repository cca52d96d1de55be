// The stand-in host's music-file test: decided by the file name's extension,
// what follows the last '.' of the last component (a leading '.' does not
// start one), compared case-insensitively.
#pragma once

namespace itdb_host {

bool IsMusicFile(const char *path);

}  // namespace itdb_host

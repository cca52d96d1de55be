// Paths joined from a directory and a name with one '/' between them, as
// every path the library and the CLI compose: a directory given as "/" or
// with a trailing '/' does not double it.
#pragma once

#include <cstring>

namespace itdb {

// What goes between dir and a name joined to it: "/", or nothing when dir
// ends in one already.
inline const char *SeparatorAfter(const char *dir) {
    const std::size_t n = std::strlen(dir);
    return n > 0 && dir[n - 1] == '/' ? "" : "/";
}

}  // namespace itdb

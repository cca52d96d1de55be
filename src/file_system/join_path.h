// Paths joined from a directory and a name with one '/' between them, as
// every path the library and the CLI compose: a directory given as "/" or
// with a trailing '/' does not double it.
#pragma once

#include <climits>
#include <cstdio>
#include <cstring>

namespace itdb {

// What goes between dir and a name joined to it: "/", or nothing when dir
// ends in one already.
inline const char *SeparatorAfter(const char *dir) {
    const std::size_t n = std::strlen(dir);
    return n > 0 && dir[n - 1] == '/' ? "" : "/";
}

// A name (at most NAME_MAX bytes) joined under a directory (a path, less
// than PATH_MAX bytes): the one way the library composes a path under the
// directory it writes into. Longer parts are cut.
class JoinedPath {
public:
    JoinedPath(const char *dir, const char *name) {
        const int n = std::snprintf(path_, sizeof path_, "%s%s%s", dir, SeparatorAfter(dir), name);
        length_ = n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    const char *c_str() const { return path_; }
    // The whole path's length, though it was cut.
    std::size_t Length() const { return length_; }
    // Whether another program could open it by this path.
    bool Fits() const { return length_ < PATH_MAX; }

private:
    char path_[PATH_MAX + NAME_MAX + 2];
    std::size_t length_ = 0;
};

}  // namespace itdb

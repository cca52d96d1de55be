// Track paths written relative to the output directory, so that a
// playlist file keeps pointing at its tracks wherever the directory and
// the player's files are reached from. Both ends are made absolute and
// free of symbolic links first: a link on either side would otherwise
// send "../" to the wrong parent.
#pragma once

#include <string_view>

#include "common/working_allocator.h"

namespace itdb {

// path (which begins with '/') with empty and "." components dropped and
// each ".." taking back the component before it; "/" for the root.
WorkingString LexicallyNormal(std::string_view path);

// The path that leads from the directory from to to, both normal absolute
// paths as LexicallyNormal gives them.
WorkingString RelativeTo(std::string_view from, std::string_view to);

class RelativePaths {
public:
    // outdir must exist; prefix must be absolute. The prefix is resolved
    // as the kernel resolves it, from the left, each component with its
    // links followed before a ".." applies; from the first component that
    // does not exist (the player need not be mounted) it is kept as text.
    // False, logged, when outdir cannot be resolved. Throws std::bad_alloc.
    bool Resolve(const char *outdir, const char *prefix);

    // The path from the output directory to the prefix joined with
    // trackPath, as the prefix mode would write it. A path whose first
    // component begins with '#' gets "./" in front, or it would read as a
    // comment line. Throws std::bad_alloc.
    WorkingString To(std::string_view trackPath) const;
    // The path from the output directory to absolute (which begins with
    // '/'), taken as text: "." and ".." removed, no link resolved. The
    // same "./" rule. Throws std::bad_alloc.
    WorkingString FromAbsolute(std::string_view absolute) const;

private:
    WorkingString outdir_;
    WorkingString prefix_;  // as given
    // The prefix resolved whole, and up to its last '/' (for a track path
    // that goes on in the prefix's last component, as "/mnt/a" + "b/x.mp3").
    WorkingString whole_;
    WorkingString head_;
};

}  // namespace itdb

// Where a track's file is, as every exported file names it: the playlists'
// path lines and the tracks table's path column come from here alone.
#pragma once

#include <string_view>

#include "common/working_allocator.h"
#include "itunesdb.h"
#include "output/relative_path.h"

namespace itdb {

// A track's path in two parts, to be written one after the other.
struct ComposedPath {
    std::string_view head;
    std::string_view tail;
};

class TrackPaths {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    // With relative, each path is the one relative->To gives instead
    // (relative must outlive this).
    explicit TrackPaths(const char *prefix, const RelativePaths *relative = nullptr)
        : prefix_(prefix ? prefix : ""), relative_(relative) {}

    // The track's path: the prefix, then the track's own path as the
    // records hold it; or the relative path, made in scratch. Throws
    // std::bad_alloc.
    ComposedPath Of(const ItdbTrack &track, WorkingString &scratch) const {
        const std::string_view path = track.strings.szPath ? std::string_view(track.strings.szPath) : "";
        if (!relative_) return {prefix_, path};
        scratch = relative_->To(path);
        return {std::string_view(), scratch};
    }

private:
    std::string_view prefix_;
    const RelativePaths *relative_;
};

}  // namespace itdb

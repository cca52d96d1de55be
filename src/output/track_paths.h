// Where a track's file is, as every exported file names it: the playlists'
// path lines and the tracks table's path column come from here alone.
#pragma once

#include <string_view>

#include "common/working_allocator.h"
#include "itunesdb.h"
#include "output/relative_path.h"
#include "output/track_path_table.h"

namespace itdb {

// A track's path in two parts, to be written one after the other.
struct ComposedPath {
    std::string_view head;
    std::string_view tail;
};

class TrackPaths {
public:
    // prefix goes verbatim in front of every track's path; null is empty.
    // A track own holds a path for (a copy of its file, say) is named by
    // that one instead. With relative, each path is made relative to where
    // the file written is: relative->To of the track's own path, or
    // relative->FromAbsolute of the one own gives. relative and own must
    // outlive this.
    explicit TrackPaths(const char *prefix, const RelativePaths *relative = nullptr,
                        const TrackPathTable *own = nullptr)
        : prefix_(prefix ? prefix : ""), relative_(relative), own_(own) {}

    // Whether the track has a path at all: one of its own, or one own gives.
    bool Names(const ItdbTrack &track) const {
        return (own_ && own_->Find(track)) || (track.strings.szPath && *track.strings.szPath);
    }

    // The track's path, from the texts as the records and the host give
    // them (scratch holds a relative one). Throws std::bad_alloc.
    ComposedPath Of(const ItdbTrack &track, WorkingString &scratch) const {
        if (const char *own = own_ ? own_->Find(track) : nullptr) {
            if (!relative_) return {std::string_view(""), own};
            scratch = relative_->FromAbsolute(own);
            return {std::string_view(""), scratch};
        }
        const std::string_view path = track.strings.szPath ? std::string_view(track.strings.szPath) : "";
        if (!relative_) return {prefix_, path};
        scratch = relative_->To(path);
        return {std::string_view(""), scratch};
    }

private:
    std::string_view prefix_;
    const RelativePaths *relative_;
    const TrackPathTable *own_;
};

}  // namespace itdb

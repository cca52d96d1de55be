// The paths a host gives for some tracks (copies of their files elsewhere,
// say), written in place of the prefix and the track's own path.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "common/working_allocator.h"
#include "itunesdb.h"

namespace itdb {

class TrackPathTable {
public:
    // An empty table: every track keeps its own path.
    TrackPathTable() = default;

    // paths[i] (count of them) for the i-th track of db's track list; a
    // null entry leaves its track alone. False when count is larger than
    // the track list, logged as an option of call ("save", "export").
    // Throws std::bad_alloc.
    bool Build(const ItdbDatabase &db, const char *const *paths, std::size_t count, const char *call);

    // The path given for track, or null.
    const char *Find(const ItdbTrack &track) const {
        if (paths_.empty()) return nullptr;
        const auto found = paths_.find(&track);
        return found == paths_.end() ? nullptr : found->second;
    }

private:
    using Entry = std::pair<const ItdbTrack *const, const char *>;
    std::unordered_map<const ItdbTrack *, const char *, std::hash<const ItdbTrack *>, std::equal_to<const ItdbTrack *>,
                       WorkingAllocator<Entry>>
        paths_;
};

}  // namespace itdb

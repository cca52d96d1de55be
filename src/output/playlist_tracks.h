// The records of the playlists one export writes, found in the host's index
// all together before any file is written.
//
// Each item costs one lookup in the host's table. Made one after another,
// the lookups find the table in the caches; made between entries, they
// would find it pushed out by the records and texts each entry reads (the
// records are many times the caches' size, and a playlist reads them in no
// order).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/working_allocator.h"
#include "itunesdb.h"
#include "output/file_names.h"

namespace itdb {

class PlaylistTracks {
public:
    // Looks up the items of every playlist of plan that writes a file, in
    // plan order and then item order; an item the index does not hold is
    // left out. Throws std::bad_alloc.
    explicit PlaylistTracks(const FilePlan &plan);

    // The records found for plan.playlists[index], in item order; none for
    // a playlist that writes no file.
    std::span<const ItdbTrack *const> Of(std::size_t index) const {
        return {tracks_.data() + starts_[index], starts_[index + 1] - starts_[index]};
    }

private:
    std::vector<const ItdbTrack *, WorkingAllocator<const ItdbTrack *>> tracks_;
    std::vector<std::size_t, WorkingAllocator<std::size_t>> starts_;  // one per playlist of the plan, and the end
};

}  // namespace itdb

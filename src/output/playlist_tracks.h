// The records of the playlists one export writes, found in the host's index
// all together before any file is written.
//
// Each item costs one lookup in the host's table. Made one after another,
// the lookups find the table in the caches; made between entries, they
// would find it pushed out by the records and texts each entry reads (the
// records are many times the caches' size, and a playlist reads them in no
// order). The lookups run apart from reading their answers: a first loop
// only makes each key and asks the table, so that the processor overlaps
// the table's cache misses; a second reads the value texts it kept, in
// place.
#pragma once

#include <cstddef>
#include <vector>

#include "common/working_allocator.h"
#include "itunesdb.h"
#include "output/file_names.h"

namespace itdb {

class PlaylistTracks {
    // The table's answer for an item, and then the record it names.
    union Found {
        const char *value;
        const ItdbTrack *track;
    };

public:
    // Looks up the items of every playlist of plan that writes a file, in
    // plan order and then item order; an item the index does not hold is
    // left out; carvedBytes, what the database's read carved (0: not
    // known), bounds the memory set aside for them. Throws std::bad_alloc.
    PlaylistTracks(const FilePlan &plan, std::size_t carvedBytes);

    // The records found for one playlist, in item order.
    class Tracks {
    public:
        Tracks(const Found *first, std::size_t count) : first_(first), count_(count) {}
        std::size_t size() const { return count_; }
        const ItdbTrack *operator[](std::size_t i) const { return first_[i].track; }

    private:
        const Found *first_;
        std::size_t count_;
    };

    // Those of plan.playlists[index]; none for a playlist that writes no
    // file.
    Tracks Of(std::size_t index) const { return {found_.data() + starts_[index], starts_[index + 1] - starts_[index]}; }

private:
    std::vector<Found, WorkingAllocator<Found>> found_;
    std::vector<std::size_t, WorkingAllocator<std::size_t>> starts_;  // one per playlist of the plan, and the end
};

}  // namespace itdb

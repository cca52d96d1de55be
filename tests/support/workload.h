// Realistic databases of any size for benchmarks: the chunk kinds, header
// lengths and text mix of files that players write, deterministic from a
// seed.
#pragma once

#include <cstdint>

#include "support/chunk_builder.h"

namespace itdb::test {

struct WorkloadShape {
    std::uint32_t tracks = 1000;
    // Named playlists besides the master playlist, which lists every track.
    std::uint32_t playlists = 50;
    std::uint32_t itemsPerPlaylist = 20;
    // Without it the file holds the album and track lists only.
    bool withPlaylists = true;
    std::uint64_t seed = 1;
};

// 50 playlists of tracks / 50 items: 2,000 items each at 100,000 tracks.
WorkloadShape ShapeForTracks(std::uint32_t tracks, std::uint64_t seed = 1);

// What the walk makes of a workload.
struct WorkloadCounts {
    std::uint64_t tracks = 0;
    // The playlist list is written twice (list sets 3 and 2), so every
    // playlist and item is read twice.
    std::uint64_t playlists = 0;
    std::uint64_t items = 0;
};

WorkloadCounts CountsOf(const WorkloadShape &shape);

// The file: mhbd, the album list (mhsd 4), the track list (mhsd 1), then
// the playlist list twice (mhsd 3 and mhsd 2).
ChunkBuilder BuildWorkload(const WorkloadShape &shape);

}  // namespace itdb::test

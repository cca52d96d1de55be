/*
 * Pairs the host's array of paths with the track list by position, keyed by each track's address.
 */
#include "output/track_path_table.h"

#include "common/log.h"

namespace itdb {

bool TrackPathTable::Build(const ItdbDatabase &db, const char *const *paths, std::size_t count, const char *call) {
    paths_.clear();
    std::size_t i = 0;
    for (const ItdbTrack *track = db.pFirstTrack; track && i < count; track = track->pNext, ++i)
        if (paths[i]) paths_.emplace(track, paths[i]);
    // The list ended first: count 5 with 3 tracks leaves i at 3.
    if (i < count) {
        ITDB_LOG("%s option track_path_count is %zu, the database has %zu tracks", call, count, i);
        paths_.clear();
        return false;
    }
    return true;
}

}  // namespace itdb

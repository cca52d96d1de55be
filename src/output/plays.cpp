/*
 * Merges the tracks' plays into one sequence by time. The constructor turns each track that passes
 * the checks into a run of evenly spaced plays and builds a heap of the runs; each Next takes the
 * earliest play and puts its run back while plays remain.
 */
#include "output/plays.h"

#include <algorithm>

#include "output/music_track.h"
#include "records/records.h"

namespace itdb {

PlaysInOrder::PlaysInOrder(const ItdbDatabase &db, std::span<const ItdbSinceSync> sinceSync) {
    std::uint32_t order = 0;
    for (const ItdbTrack *track = db.pFirstTrack; track && order < sinceSync.size(); track = track->pNext, ++order) {
        const std::uint32_t plays = sinceSync[order].plays;
        if (plays == 0) continue;
        unsigned long *cause = nullptr;
        if (!IsMusicTrack(*track))
            cause = &leftOut_.notMusic;
        else if (track->header.last_played_time == 0)
            cause = &leftOut_.noTime;
        else if (!HasText(track->strings.szTitle))
            cause = &leftOut_.noTitle;
        else if (!HasText(track->strings.szArtist))
            cause = &leftOut_.noArtist;
        if (cause) {
            *cause += plays;
            continue;
        }
        const std::int64_t step = PlaySpacing(track->header.length);
        // Counts back from the last play: 3 plays, last at 1000, 200 seconds long, start at 600
        // and go on to 800 and 1000. Signed 64-bit arithmetic lets the start fall below 0 without
        // wrapping.
        const std::int64_t first = std::int64_t{track->header.last_played_time} - (std::int64_t{plays} - 1) * step;
        heap_.push_back({first, step, plays, order, track});
        ++tracks_;
    }
    std::make_heap(heap_.begin(), heap_.end(), Later);
}

bool PlaysInOrder::Next(Play &play) {
    if (heap_.empty()) return false;
    // Moves the earliest run to the back, outside the heap, where its time can change before
    // push_heap puts it in again.
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    Run &run = heap_.back();
    play = {run.track, run.next};
    if (--run.left == 0) {
        heap_.pop_back();
    } else {
        run.next += run.step;
        std::push_heap(heap_.begin(), heap_.end(), Later);
    }
    return true;
}

}  // namespace itdb

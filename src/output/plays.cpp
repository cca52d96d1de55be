/*
 * Turns each track's play count and last time into a run of evenly spaced plays and merges the
 * runs by time. The constructor drops tracks that cannot be listed, counting their plays in
 * leftOut_, and puts one Run for each remaining track on a heap. Next takes the earliest play and
 * puts its run back while plays are left, so memory grows with the tracks and not with the plays.
 */
#include "output/plays.h"

#include <algorithm>

#include "output/music_track.h"
#include "records/records.h"

#include "output/history_text.h"

namespace itdb {
namespace {

// How many of plays, the last at last and each step before the next, lie
// at or after the earliest a play can have been: 1970-01-01 of the
// player's wall clock, and the track's date added where it has one.
std::uint32_t PlausiblePlays(const ItdbTrackHeader &track, std::int64_t last, std::int64_t step, std::uint32_t plays) {
    const std::int64_t earliest = std::max<std::int64_t>(kSeconds1904To1970, track.date_added);
    if (last < earliest) return 0;
    // With last 100 seconds after earliest and a step of 30, fit is 100 / 30 + 1 = 4: plays at
    // 100, 70, 40 and 10.
    const std::int64_t fit = (last - earliest) / step + 1;
    return fit < plays ? static_cast<std::uint32_t>(fit) : plays;
}

}  // namespace

PlaysInOrder::PlaysInOrder(const ItdbDatabase &db, std::span<const ItdbSinceSync> sinceSync,
                           std::span<const std::uint32_t> playedAt) {
    const std::size_t known = std::min(sinceSync.size(), playedAt.size());
    std::uint32_t order = 0;
    // order advances for skipped tracks too, as it indexes both spans.
    for (const ItdbTrack *track = db.pFirstTrack; track && order < known; track = track->pNext, ++order) {
        const std::uint32_t plays = sinceSync[order].plays;
        if (plays == 0) continue;
        const std::uint32_t last = playedAt[order];
        unsigned long *cause = nullptr;
        if (!IsMusicTrack(*track))
            cause = &leftOut_.notMusic;
        else if (last == 0)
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
        const std::uint32_t listed = PlausiblePlays(track->header, last, step, plays);
        leftOut_.implausible += plays - listed;
        if (listed == 0) continue;
        const std::int64_t first = std::int64_t{last} - (std::int64_t{listed} - 1) * step;
        heap_.push_back({first, step, listed, order, track});
        ++tracks_;
    }
    std::make_heap(heap_.begin(), heap_.end(), Later);
}

bool PlaysInOrder::Next(Play &play) {
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    // pop_heap has moved the earliest run to the back, where it can be changed before push_heap
    // places it again.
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

// The plays since the last sync, one by one, oldest first: what the
// scrobbler log lists.
//
// The player keeps, per track, only how many times it was played since
// the sync and when it was played last. A track played n times at last
// T gives plays at T, T - d, T - 2d, ..., where d is its length in whole
// seconds but at least 30 (a listener cannot have played it more often).
// T is the Play Counts entry's own time, never the database's older one;
// no play is dated before the track was added nor before 1970, so a
// damaged count gives at most the plays that fit after those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/working_allocator.h"
#include "itunesdb.h"

namespace itdb {

// Why plays were left out, each play counted under the first that applies.
struct PlaysLeftOut {
    unsigned long notMusic = 0;     // the host's music test refused the track
    unsigned long noTime = 0;       // the Play Counts entry has no time of its own
    unsigned long noTitle = 0;      // uploaders refuse a play without a title
    unsigned long noArtist = 0;     // or without an artist
    unsigned long implausible = 0;  // it would lie before the track was added or 1970
};

struct Play {
    const ItdbTrack *track;
    std::int64_t time;  // the player's clock: seconds from 1904 of its wall clock
};

// The seconds between two plays of a track of lengthMs that was played more
// than once.
constexpr std::int64_t PlaySpacing(std::uint32_t lengthMs) {
    const std::int64_t seconds = lengthMs / 1000u;
    return seconds < 30 ? 30 : seconds;
}

class PlaysInOrder {
public:
    // The plays of db's tracks, sinceSync holding each track's counts in
    // track-list order and playedAt each one's Play Counts entry's own
    // last-played time (0: none) beside it; tracks past the end of either
    // have none. Throws std::bad_alloc.
    PlaysInOrder(const ItdbDatabase &db, std::span<const ItdbSinceSync> sinceSync,
                 std::span<const std::uint32_t> playedAt);

    // The next play in time order (plays at the same second in track-list
    // order); false after the last.
    bool Next(Play &play);

    // The tracks whose plays are listed, and the plays left out.
    unsigned long Tracks() const { return tracks_; }
    const PlaysLeftOut &LeftOut() const { return leftOut_; }

private:
    // A track's plays still to come: the next one's time, the spacing, how
    // many are left, its place in the track list (to order ties).
    struct Run {
        std::int64_t next;
        std::int64_t step;
        std::uint32_t left;
        std::uint32_t order;
        const ItdbTrack *track;
    };
    static bool Later(const Run &a, const Run &b) { return a.next != b.next ? a.next > b.next : a.order > b.order; }

    std::vector<Run, WorkingAllocator<Run>> heap_;  // a heap, the earliest on top
    unsigned long tracks_ = 0;
    PlaysLeftOut leftOut_;
};

}  // namespace itdb

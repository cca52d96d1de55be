#include "player/play_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/allocator.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "file_system/player_tree.h"
#include "player/player_file.h"
#include "player/player_files.h"

namespace itdb {
namespace {

constexpr PlayerFileFormat kPlayCountsFormat = {"mhdp", 0x60, 0x0C};

// Entry offsets, and the entry length from which each optional field is
// there.
constexpr std::uint32_t kPlays = 0;
constexpr std::uint32_t kLastPlayed = 4;
constexpr std::uint32_t kBookmark = 8;
constexpr std::uint32_t kRating = 12;
constexpr std::uint32_t kRatingFrom = 0x10;
constexpr std::uint32_t kSkips = 20;
constexpr std::uint32_t kLastSkipped = 24;
constexpr std::uint32_t kSkipsFrom = 0x1C;
constexpr std::uint32_t kHighestRating = 100;

// The values a merge may change, to tell what it did.
struct Merged {
    std::uint32_t playCount, lastPlayed, bookmark, skipCount, lastSkipped;
    std::uint8_t rating, applicationRating, playedMark;
};

Merged ValuesOf(const ItdbTrackHeader &t) {
    return {t.play_count,   t.last_played_time, t.bookmark_time,      t.skip_count,
            t.last_skipped, t.rating,           t.application_rating, t.played_mark};
}

// One trace line naming the values that changed, as the track's own trace
// names them.
void TraceChange(std::uint64_t offset, const ItdbTrackHeader &t, const Merged &before) {
    if (!Tracing()) return;
    const Merged after = ValuesOf(t);
    std::printf("0x%06X: track %lu:", static_cast<unsigned>(offset), static_cast<unsigned long>(t.id));
    if (after.playCount != before.playCount) std::printf(" play_count=%lu", static_cast<unsigned long>(t.play_count));
    if (after.lastPlayed != before.lastPlayed)
        std::printf(" last_played_time=%lu", static_cast<unsigned long>(t.last_played_time));
    if (after.bookmark != before.bookmark)
        std::printf(" bookmark_time=%lu", static_cast<unsigned long>(t.bookmark_time));
    if (after.rating != before.rating) std::printf(" rating=%u", static_cast<unsigned>(t.rating));
    if (after.applicationRating != before.applicationRating)
        std::printf(" application_rating=%u", static_cast<unsigned>(t.application_rating));
    if (after.skipCount != before.skipCount) std::printf(" skip_count=%lu", static_cast<unsigned long>(t.skip_count));
    if (after.lastSkipped != before.lastSkipped)
        std::printf(" last_skipped=%lu", static_cast<unsigned long>(t.last_skipped));
    if (after.playedMark != before.playedMark) std::printf(" played_mark=%u", static_cast<unsigned>(t.played_mark));
    std::printf("\n");
}

// A count and what an entry adds to it, held at the field's largest value:
// a damaged entry's count must not wrap to a small one.
std::uint32_t SaturatingSum(std::uint32_t count, std::uint32_t added) {
    const std::uint32_t sum = count + added;
    return sum < count ? UINT32_MAX : sum;
}

bool operator==(const Merged &a, const Merged &b) {
    return a.playCount == b.playCount && a.lastPlayed == b.lastPlayed && a.bookmark == b.bookmark &&
           a.skipCount == b.skipCount && a.lastSkipped == b.lastSkipped && a.rating == b.rating &&
           a.applicationRating == b.applicationRating && a.playedMark == b.playedMark;
}

}  // namespace

ItdbSinceSync SinceSyncOfEntry(const std::uint8_t *entry, std::uint32_t entryLength) {
    return {LoadLE32(entry + kPlays), entryLength >= kSkipsFrom ? LoadLE32(entry + kSkips) : 0};
}

bool MergePlayCountEntry(ItdbTrackHeader &track, const std::uint8_t *entry, std::uint32_t entryLength) {
    const Merged before = ValuesOf(track);
    const ItdbSinceSync added = SinceSyncOfEntry(entry, entryLength);
    track.play_count = SaturatingSum(track.play_count, added.plays);
    if (added.plays > 0) track.played_mark = 1;
    // Later firmware writes the database's own values into entries that did
    // not change: a value is compared, not taken for a change.
    if (const std::uint32_t lastPlayed = LoadLE32(entry + kLastPlayed)) track.last_played_time = lastPlayed;
    if (const std::uint32_t bookmark = LoadLE32(entry + kBookmark)) track.bookmark_time = bookmark;
    if (entryLength >= kRatingFrom) {
        const std::uint32_t rating = LoadLE32(entry + kRating);
        if (rating <= kHighestRating && rating != track.rating) {
            track.application_rating = track.rating;
            track.rating = static_cast<std::uint8_t>(rating);
        }
    }
    if (entryLength >= kSkipsFrom) {
        track.skip_count = SaturatingSum(track.skip_count, added.skips);
        if (const std::uint32_t lastSkipped = LoadLE32(entry + kLastSkipped)) track.last_skipped = lastSkipped;
    }
    return !(ValuesOf(track) == before);
}

unsigned long MergePlayCounts(PlayerFiles &files, ItdbDatabase *db, SinceSyncCounts &sinceSync,
                              EntryPlayTimes &playedAt, char (&mergedPath)[PATH_MAX]) {
    sinceSync.clear();
    playedAt.clear();
    mergedPath[0] = '\0';
    BesidePath found;
    if (!files.Find(kPlayCountsName, found)) return 0;
    PlayerFile file;
    const PlayerFileStatus opened = file.Open(found, kPlayCountsFormat);
    if (opened == PlayerFileStatus::kFailed) files.Failed(found.path, file.Error());
    if (opened != PlayerFileStatus::kReady) return 0;
    ITDB_TRACE("\n[file:%s, entries:%lu]\n", found.Name(), static_cast<unsigned long>(file.EntryCount()));

    // The count in its header is checked before any entry is read.
    unsigned long tracks = 0;
    for (const ItdbTrack *t = db->pFirstTrack; t; t = t->pNext) ++tracks;
    if (tracks != file.EntryCount()) {
        // The file belongs to another database.
        ITDB_LOG("%s: %lu entries for %lu tracks: not merged", found.path,
                 static_cast<unsigned long>(file.EntryCount()), tracks);
        return 0;
    }
    if (tracks == 0) return 0;
    // Every entry is read before any is merged: a read that fails part way
    // leaves the tracks as the database has them. What is kept of each
    // entry is what a merge reads, so the memory follows the tracks, not
    // the entry length the file declares.
    const std::uint32_t kept = std::min(file.EntryLength(), kSkipsFrom);
    auto *entries = static_cast<std::uint8_t *>(AllocWorking(std::size_t{kept} * tracks));
    if (!entries) {
        ITDB_LOG("no memory to read %s: %s", found.path, std::strerror(ENOMEM));
        files.Failed(found.path, ENOMEM);
        return 0;
    }
    for (std::uint32_t i = 0; i < tracks; ++i) {
        const std::uint8_t *entry = file.Entry(i, kept);
        if (!entry) {
            if (file.Status() == PlayerFileStatus::kFailed) files.Failed(found.path, file.Error());
            FreeWorking(entries);
            return 0;
        }
        std::memcpy(entries + std::size_t{kept} * i, entry, kept);
    }
    // The counts the merge adds are kept for the history's exports; the
    // merge itself needs no memory and goes on without them.
    bool keep = true;
    try {
        sinceSync.reserve(tracks);
        playedAt.reserve(tracks);
    } catch (const std::bad_alloc &) {
        ITDB_LOG("%s: no memory to keep the plays since the last sync", found.path);
        SinceSyncCounts().swap(sinceSync);
        keep = false;
    }
    std::uint32_t i = 0;
    for (ItdbTrack *t = db->pFirstTrack; t; t = t->pNext, ++i) {
        const std::uint8_t *entry = entries + std::size_t{kept} * i;
        if (keep) {
            sinceSync.push_back(SinceSyncOfEntry(entry, file.EntryLength()));
            playedAt.push_back(LoadLE32(entry + kLastPlayed));
        }
        const Merged before = ValuesOf(t->header);
        if (MergePlayCountEntry(t->header, entry, file.EntryLength()))
            TraceChange(file.EntryOffset(i), t->header, before);
    }
    FreeWorking(entries);
    static_assert(sizeof found.path == sizeof mergedPath);
    std::memcpy(mergedPath, found.path, sizeof mergedPath);
    return tracks;
}

}  // namespace itdb

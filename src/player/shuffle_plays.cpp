/*
 * Adds the plays and skips a shuffle counted to the database's tracks. MergeShuffleStats finds the
 * track list and the stats file; ReadBoth loads them and insists on equal lengths, since entry i
 * of one belongs to track i of the other. Merge then maps each usable list track to a database
 * track through TrackFinder. The allocations that can stop the merge come before the first count
 * is changed, so running out of memory there leaves the tracks as they were.
 */
#include "player/shuffle_plays.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/trace.h"
#include "common/working_allocator.h"
#include "file_system/player_tree.h"
#include "player/player_files.h"
#include "player/shuffle_list.h"
#include "player/shuffle_stats.h"
#include "records/records.h"

namespace itdb {
namespace {

// Unsigned addition wraps, and a wrapped sum is smaller than either operand: 0xFFFFFFFF + 2 gives
// 1, which is returned as UINT32_MAX.
std::uint32_t SaturatingSum(std::uint32_t count, std::uint32_t added) {
    const std::uint32_t sum = count + added;
    return sum < count ? UINT32_MAX : sum;
}

// Bytes outside A to Z, those of multi-byte characters included, stay as they are. Being unsigned,
// they sort after ASCII.
unsigned char Folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Paths compared as a player's disk compares them: ASCII in any case.
bool FoldedLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Folded(x) < Folded(y); });
}

// The path is a view of the track's own string, so the tracks' paths must stay in place while a
// finder is in use.
struct ByPath {
    std::string_view path;
    std::uint32_t index;
};
struct ById {
    std::uint64_t dbid;
    std::uint32_t index;
};

// The database's tracks, found by path and by id.
class TrackFinder {
public:
    // Builds two sorted tables of indices into tracks. The sorts are stable, so among equal paths
    // or ids the first track in database order comes first, and that is the one Find returns. A
    // track without a path can be found by its id only.
    explicit TrackFinder(const std::vector<ItdbTrack *, WorkingAllocator<ItdbTrack *>> &tracks) {
        byPath_.reserve(tracks.size());
        byId_.reserve(tracks.size());
        for (std::uint32_t i = 0; i < tracks.size(); ++i) {
            if (HasText(tracks[i]->strings.szPath)) byPath_.push_back({tracks[i]->strings.szPath, i});
            byId_.push_back({tracks[i]->header.dbid, i});
        }
        std::stable_sort(byPath_.begin(), byPath_.end(),
                         [](const ByPath &a, const ByPath &b) { return FoldedLess(a.path, b.path); });
        std::stable_sort(byId_.begin(), byId_.end(), [](const ById &a, const ById &b) { return a.dbid < b.dbid; });
    }

    // The index of the track of dbid (when useId), else of path; -1: none.
    long Find(bool useId, std::uint64_t dbid, std::string_view path) const {
        // An id of 0 counts as none. An id that no track has does not end the search either: the
        // path is tried next.
        if (useId && dbid != 0) {
            const auto it = std::lower_bound(byId_.begin(), byId_.end(), dbid,
                                             [](const ById &e, std::uint64_t v) { return e.dbid < v; });
            if (it != byId_.end() && it->dbid == dbid) return it->index;
        }
        const auto it = std::lower_bound(byPath_.begin(), byPath_.end(), path,
                                         [](const ByPath &e, std::string_view v) { return FoldedLess(e.path, v); });
        // lower_bound gives the first path not less than the one sought; the two are equal only if
        // the sought one is not less either. "/Music/A.mp3" and "/MUSIC/a.MP3" match this way.
        if (it != byPath_.end() && !FoldedLess(path, it->path)) return it->index;
        return -1;
    }

private:
    std::vector<ByPath, WorkingAllocator<ByPath>> byPath_;
    std::vector<ById, WorkingAllocator<ById>> byId_;
};

// Reads both files: false (logged; a failure of the machine noted) when
// either cannot be had, or they do not belong together.
bool ReadBoth(PlayerFiles &files, const BesidePath &listPath, const BesidePath &statsPath, ShuffleList &list,
              ShuffleStats &stats) {
    int error = 0;
    PlayerFileStatus status = ReadShuffleList(listPath.path, list, error);
    if (status == PlayerFileStatus::kFailed) files.Failed(listPath.path, error);
    if (status != PlayerFileStatus::kReady) return false;
    // The list has to be read first, because its generation is needed to read the stats.
    status = ReadShuffleStats(statsPath.path, list.generation, stats, error);
    if (status == PlayerFileStatus::kFailed) files.Failed(statsPath.path, error);
    if (status != PlayerFileStatus::kReady) return false;
    ITDB_TRACE("\n[file:%s, entries:%lu]\n", statsPath.Name(), static_cast<unsigned long>(stats.entries.size()));
    if (stats.entries.size() != list.tracks.size()) {
        // The stats belong to another list.
        ITDB_LOG("%s: %lu entries for %lu tracks of %s: not merged", statsPath.path,
                 static_cast<unsigned long>(stats.entries.size()), static_cast<unsigned long>(list.tracks.size()),
                 listPath.path);
        return false;
    }
    return true;
}

// Counts add up, times keep the later value, and a bookmark of 0 leaves the track's own. With
// play_count 5 and last_played_time 100, an entry of 2 plays at 90 gives 7 and 100.
void MergeEntry(ItdbTrackHeader &t, const ShuffleStatsEntry &e) {
    // Kept for the trace below, which prints only the fields that differ from it.
    const ItdbTrackHeader before = t;
    t.play_count = SaturatingSum(t.play_count, e.plays);
    t.skip_count = SaturatingSum(t.skip_count, e.skips);
    if (e.plays > 0) t.played_mark = 1;
    t.last_played_time = std::max(t.last_played_time, e.lastPlayed);
    t.last_skipped = std::max(t.last_skipped, e.lastSkipped);
    if (e.bookmarkMs != 0) t.bookmark_time = e.bookmarkMs;
    if (!Tracing()) return;
    // One line naming what changed, as the Play Counts' merge traces it.
    const auto changed = [](std::uint32_t a, std::uint32_t b) { return a != b; };
    if (!changed(before.play_count, t.play_count) && !changed(before.skip_count, t.skip_count) &&
        !changed(before.last_played_time, t.last_played_time) && !changed(before.last_skipped, t.last_skipped) &&
        !changed(before.bookmark_time, t.bookmark_time) && before.played_mark == t.played_mark)
        return;
    std::printf("0x%06X: track %lu:", static_cast<unsigned>(e.offset), static_cast<unsigned long>(t.id));
    if (changed(before.play_count, t.play_count))
        std::printf(" play_count=%lu", static_cast<unsigned long>(t.play_count));
    if (changed(before.last_played_time, t.last_played_time))
        std::printf(" last_played_time=%lu", static_cast<unsigned long>(t.last_played_time));
    if (changed(before.bookmark_time, t.bookmark_time))
        std::printf(" bookmark_time=%lu", static_cast<unsigned long>(t.bookmark_time));
    if (changed(before.skip_count, t.skip_count))
        std::printf(" skip_count=%lu", static_cast<unsigned long>(t.skip_count));
    if (changed(before.last_skipped, t.last_skipped))
        std::printf(" last_skipped=%lu", static_cast<unsigned long>(t.last_skipped));
    if (before.played_mark != t.played_mark) std::printf(" played_mark=%u", static_cast<unsigned>(t.played_mark));
    std::printf("\n");
}

unsigned long Merge(PlayerFiles &files, const BesidePath &listPath, const BesidePath &statsPath, ItdbDatabase *db,
                    SinceSyncCounts &sinceSync, EntryPlayTimes &playedAt) {
    ShuffleList list;
    ShuffleStats stats;
    if (!ReadBoth(files, listPath, statsPath, list, stats)) return 0;
    std::vector<ItdbTrack *, WorkingAllocator<ItdbTrack *>> tracks;
    // The position in this vector is the index the finder returns, and also the one used for
    // sinceSync and playedAt.
    for (ItdbTrack *t = db->pFirstTrack; t; t = t->pNext) tracks.push_back(t);
    const TrackFinder finder(tracks);
    // Every entry is matched before any is merged.
    std::vector<long, WorkingAllocator<long>> matched(list.tracks.size(), -1);
    unsigned long unmatched = 0;
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
        const ShuffleTrack &t = list.tracks[i];
        // Stays at -1 without counting as unmatched; the list's reader has logged it already.
        if (!t.usable) continue;
        // Only the 3rd/4th generation's list carries ids, so an older one is matched by path
        // alone.
        matched[i] = finder.Find(list.generation == ShuffleGeneration::kThirdOrFourth, t.dbid,
                                 std::string_view(t.path.data(), t.path.size()));
        if (matched[i] < 0) ++unmatched;
    }
    if (unmatched > 0) ITDB_LOG("%s: %lu entries name no track of the database: left out", statsPath.path, unmatched);
    // The counts the merge adds are kept for the history's exports; the
    // merge itself needs no memory and goes on without them.
    bool keep = true;
    try {
        // Sized here only if still empty; otherwise the new counts go on top of those already
        // there. If a size differs from the number of tracks, index k would not fit, so nothing is
        // kept while the merge itself goes on.
        if (sinceSync.empty()) sinceSync.resize(tracks.size());
        if (playedAt.empty()) playedAt.resize(tracks.size());
        keep = sinceSync.size() == tracks.size() && playedAt.size() == tracks.size();
    } catch (const std::bad_alloc &) {
        ITDB_LOG("%s: no memory to keep the plays since the last sync", statsPath.path);
        keep = false;
    }
    unsigned long merged = 0;
    for (std::size_t i = 0; i < list.tracks.size(); ++i) {
        if (matched[i] < 0) continue;
        // Two entries may land on the same track; their counts then add up and the later time
        // stays.
        const auto k = static_cast<std::size_t>(matched[i]);
        const ShuffleStatsEntry &e = stats.entries[i];
        MergeEntry(tracks[k]->header, e);
        if (keep) {
            sinceSync[k].plays = SaturatingSum(sinceSync[k].plays, e.plays);
            sinceSync[k].skips = SaturatingSum(sinceSync[k].skips, e.skips);
            playedAt[k] = std::max(playedAt[k], e.lastPlayed);
        }
        // Counts matched entries, including those with no plays or skips.
        ++merged;
    }
    return merged;
}

}  // namespace

unsigned long MergeShuffleStats(PlayerFiles &files, ItdbDatabase *db, SinceSyncCounts &sinceSync,
                                EntryPlayTimes &playedAt) {
    BesidePath listPath;
    BesidePath statsPath;
    // Both files are needed: the stats hold the counts, but only the list says which track each
    // entry is for.
    if (!files.Find(kShuffleListName, listPath) || !files.Find(kShuffleStatsName, statsPath)) return 0;
    try {
        return Merge(files, listPath, statsPath, db, sinceSync, playedAt);
    } catch (const std::bad_alloc &) {
        // Only the finder's and the matches' memory is left to fail here,
        // before anything was merged.
        ITDB_LOG("no memory to merge %s: %s", statsPath.path, std::strerror(ENOMEM));
        files.Failed(statsPath.path, ENOMEM);
        return 0;
    }
}

}  // namespace itdb

#include "output/playlist_tracks.h"

#include <algorithm>

#include "database/track_index.h"
#include "host/host_services.h"

namespace itdb {
namespace {

// Value texts are read this many items ahead of the one parsed.
constexpr std::size_t kValuesAhead = 8;

// The items the plan's written playlists say they hold, but never more
// than the records the read could have carved (carvedBytes): a count in
// the file may lie. Records made by hand, without a read, get no estimate.
std::size_t ItemsExpected(const FilePlan &plan, std::size_t carvedBytes) {
    if (carvedBytes == 0) return 0;
    std::size_t counted = 0;
    for (const FilePlan::Playlist &p : plan.playlists)
        if (p.writes) counted += p.playlist->header.item_count;
    return std::min(counted, carvedBytes / sizeof(ItdbPlaylistItem));
}

}  // namespace

PlaylistTracks::PlaylistTracks(const FilePlan &plan, std::size_t carvedBytes) {
    starts_.reserve(plan.playlists.size() + 1);
    found_.reserve(ItemsExpected(plan, carvedBytes));
    for (const FilePlan::Playlist &p : plan.playlists) {
        starts_.push_back(found_.size());
        if (!p.writes) continue;
        for (const ItdbPlaylistItem *item = p.playlist->pFirstItem; item; item = item->pNext) {
            IndexText key;
            IndexKey(key, item->header.track_id);
            found_.push_back({phItemSet ? KORUSzHashGetValue(phItemSet, key) : nullptr});
        }
    }
    starts_.push_back(found_.size());

    // Each value becomes its record, moved down over the items the index
    // does not hold.
    const std::size_t total = found_.size();
    std::size_t kept = 0;
    for (std::size_t p = 0; p + 1 < starts_.size(); ++p) {
        const std::size_t end = starts_[p + 1];
        std::size_t i = starts_[p];
        starts_[p] = kept;
        for (; i < end; ++i) {
            if (i + kValuesAhead < total && found_[i + kValuesAhead].value)
                __builtin_prefetch(found_[i + kValuesAhead].value);
            if (const ItdbTrack *track = TrackFromIndexValue(found_[i].value)) found_[kept++].track = track;
        }
    }
    starts_.back() = kept;
}

}  // namespace itdb

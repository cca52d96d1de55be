#include "output/playlist_tracks.h"

#include "database/track_index.h"

namespace itdb {

PlaylistTracks::PlaylistTracks(const FilePlan &plan) {
    starts_.reserve(plan.playlists.size() + 1);
    for (const FilePlan::Playlist &p : plan.playlists) {
        starts_.push_back(tracks_.size());
        if (!p.writes) continue;
        for (const ItdbPlaylistItem *item = p.playlist->pFirstItem; item; item = item->pNext) {
            if (const ItdbTrack *track = FindInIndex(item->header.track_id)) tracks_.push_back(track);
        }
    }
    starts_.push_back(tracks_.size());
}

}  // namespace itdb

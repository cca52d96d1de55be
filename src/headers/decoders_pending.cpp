// Placeholder decoders until the header tables land.
#include "headers/decoders.h"

namespace itdb {

int DecodeDatabaseHeader(ItdbDatabase *db) { return db ? 0 : -1; }
int DecodeTrackHeader(ItdbTrack *track, std::int32_t) { return track ? 0 : -1; }
int DecodePlaylistHeader(ItdbPlaylist *playlist, std::int32_t) { return playlist ? 0 : -1; }
int DecodePlaylistItemHeader(ItdbPlaylistItem *item, std::int32_t) { return item ? 0 : -1; }

}  // namespace itdb

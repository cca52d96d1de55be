// The playlists made on the player (On-The-Go): "OTGPlaylistInfo", then
// "OTGPlaylistInfo_1", "_2", ... up to the first missing, each one
// playlist of positions in the track list.
#pragma once

#include "common/arena.h"
#include "itunesdb.h"

namespace itdb {

// Appends a playlist to db for each such file beside databasePath that has
// an entry, its records carved from arena (the read's); the first of them,
// or null. The playlist of OTGPlaylistInfo is "On-The-Go 1", that of _1
// "On-The-Go 2", and so on, or numbered after the highest "On-The-Go N"
// among the database's own playlists. When memory runs out, one log line
// says so and the playlists made so far are kept, each counting the items
// it holds.
ItdbPlaylist *ReadOnTheGoPlaylists(const char *databasePath, Arena &arena, ItdbDatabase *db);

}  // namespace itdb

// The playlists made on the player (On-The-Go): "OTGPlaylistInfo", then
// "OTGPlaylistInfo_1", "_2", ... up to the first missing, each one
// playlist of positions in the track list.
#pragma once

#include "itunesdb.h"

namespace itdb {

class PlayerFiles;

// Appends a playlist to db for each such file beside the database that has
// an entry, its records carved from the read's arena; the first of them,
// or null. The playlist of OTGPlaylistInfo is "On-The-Go 1", that of _1
// "On-The-Go 2", and so on, or numbered after the highest "On-The-Go N"
// among the database's own playlists. A playlist is linked only once all
// its items are made; a file the machine fails (memory, a read) gives none
// and is noted in files.
ItdbPlaylist *ReadOnTheGoPlaylists(PlayerFiles &files, ItdbDatabase *db);

}  // namespace itdb

// The playlists made on the player (On-The-Go): "OTGPlaylistInfo", then
// "OTGPlaylistInfo_1", "_2", ... up to the first missing, each one
// playlist of positions in the track list.
#pragma once

#include <cstddef>

#include "itunesdb.h"

namespace itdb {

// The name of the playlist made from file number n (0 for OTGPlaylistInfo,
// n for OTGPlaylistInfo_n): "On-The-Go n+1". Its text into buffer, cut to
// capacity as by snprintf.
void OnTheGoPlaylistName(unsigned long n, char *buffer, std::size_t capacity);

// Appends a playlist to db for each such file beside databasePath that has
// an entry; the first of them, or null.
ItdbPlaylist *ReadOnTheGoPlaylists(const char *databasePath, ItdbDatabase *db);

}  // namespace itdb

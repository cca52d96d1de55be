// Where a player keeps its files, as the library and the CLI both look for
// them: the databases below its mount point, its own files beside the
// database.
#pragma once

namespace itdb {

// Below the mount point: a player's databases, and the one of a phone that
// carries the player's software (byte-swapped, in a folder of its own).
inline constexpr const char *kCompressedDatabase = "iPod_Control/iTunes/iTunesCDB";
inline constexpr const char *kPlainDatabase = "iPod_Control/iTunes/iTunesDB";
inline constexpr const char *kPhoneDatabase = "iTunes/iTunes_Control/iTunes/iTunesDB";

// Beside the database: the plays since the last sync, and the first of the
// playlists made on the player (the next are "_1", "_2", ...).
inline constexpr const char *kPlayCountsName = "Play Counts";
inline constexpr const char *kOnTheGoName = "OTGPlaylistInfo";
// A shuffle's own: the list of files it plays, and its plays and skips.
inline constexpr const char *kShuffleListName = "iTunesSD";
inline constexpr const char *kShuffleStatsName = "iTunesStats";

}  // namespace itdb

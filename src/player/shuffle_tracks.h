// A shuffle's own list as the source of the tracks when no database is
// read: a track per iTunesSD track (its path, length, bookmark, numbers
// and ids, its type from its code; the texts from the tags of the file at
// its path), and the playlists the 3rd/4th generation keeps, in order (the
// master, the normal lists as "Playlist 1", "Playlist 2", ... as the
// player speaks them, podcasts and audiobooks, whose tracks take that
// media type); the 1st/2nd generation's file order is its master list.
// Then its iTunesStats merged, as beside a database.
#pragma once

#include "common/arena.h"
#include "database/open_database.h"
#include "itunesdb.h"

namespace itdb {

struct ShuffleTracks {
    bool found = false;  // an iTunesSD was read and gave tracks
    unsigned long tracks = 0;
    unsigned long playlists = 0;
    unsigned long statsMerged = 0;
    // The files the machine failed, carved from the arena.
    const ItdbPlayerFileFailure *firstFailure = nullptr;
};

// From the iTunesSD beside the database path names (or, when path is a
// mount point, in its iPod_Control/iTunes); db is empty. The files its
// paths name are below the mount point: two folders up from the database.
ShuffleTracks AddShuffleTracks(const char *path, ItdbDatabase &db, Arena &arena, SinceSyncCounts &sinceSync,
                               EntryPlayTimes &playedAt);

}  // namespace itdb

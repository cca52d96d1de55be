// Tracks made from the player's music files and their own tags: the files
// a database does not name, or every file when there is no database to
// read. They are records like the database's, carved from the read's
// arena, entered in the track index, listed in a playlist of their own.
#pragma once

#include "common/arena.h"
#include "itunesdb.h"

namespace itdb {

// The playlist that lists the files a database does not name.
inline constexpr const char *kNotInDatabaseName = "Not in the database";

struct FileTracks {
    unsigned long count = 0;
    ItdbTrack *first = nullptr;  // the others follow it to the list's end
    // The music files the machine failed, carved from the arena.
    const ItdbPlayerFileFailure *firstFailure = nullptr;
};

enum class FileTracksOf {
    kFilesNotNamed,  // after db's tracks; playlist "Not in the database"
    kEveryFile,      // db is empty: a master playlist lists them all
};

// Walks the music folder of the player whose database is at path (or
// whose mount point path is), and appends one track per file (those db's
// tracks do not name, in any case, or all of them), in path order: its
// tags' texts and numbers, its path as the player's own
// ("/iPod_Control/Music/F00/NAME"), its size, its kind, its file name as
// the title (without its extension) when the tags give none, an id above
// every id db holds. Then the one playlist that lists them, when there are
// any: before `before` (the first On-The-Go playlist, which with the others
// ends the list), else at the end.
FileTracks AddFileTracks(const char *path, ItdbDatabase &db, Arena &arena, FileTracksOf which,
                         const ItdbPlaylist *before = nullptr);

// Links the failures from more after those from first (either may be null).
void AppendFailures(const ItdbPlayerFileFailure *&first, const ItdbPlayerFileFailure *more);

}  // namespace itdb

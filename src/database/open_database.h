// The library's one open database. The track index is one global table, so
// a process holds one open database at a time; this is what the library
// knows about it besides the public records: which handle it is, where its
// playlist lists begin, and what CloseiTunesDB gives back.
//
// A handle is open from the start of an OpeniTunesDB that passed its
// argument checks, whatever that call returns, until CloseiTunesDB of that
// handle. A host that closes after every open is therefore never refused.
#pragma once

#include <cstddef>

#include "common/arena.h"
#include "itunesdb.h"

namespace itdb {

// The playlists that begin a playlist list (an mhsd chunk), in file order.
// A database with more lists than this holds (none known has more than a
// few) counts the later ones as part of the last one it noted: each of their
// playlists still gets a file of its own.
class ListStarts {
public:
    static constexpr std::size_t kCapacity = 16;

    // A list chunk was met: the next playlist created begins a list.
    void NoteList() { listPending_ = true; }
    // A playlist was created (in file order).
    void NotePlaylist(const ItdbPlaylist *playlist) {
        if (!listPending_) return;
        listPending_ = false;
        if (count_ < kCapacity) starts_[count_++] = playlist;
    }

    std::size_t Count() const { return count_; }
    const ItdbPlaylist *At(std::size_t i) const { return starts_[i]; }

private:
    const ItdbPlaylist *starts_[kCapacity] = {};
    std::size_t count_ = 0;
    bool listPending_ = false;
};

struct OpenDatabase {
    ItdbDatabase *handle = nullptr;  // null: no database is open
    ListStarts lists;
    // What CloseiTunesDB of handle releases: the arena its records and
    // texts were carved from (ReleaseKeptArena), and the track index in
    // phItemSet (ReleaseOpenDatabase).
    Arena arena;
};

// Makes db the open database. False, with a log line and nothing changed,
// when another handle is open.
bool BeginOpen(ItdbDatabase *db);

// The open database's list starts while db is that database; null for any
// other handle (one whose records were built by hand, for one): all its
// playlists are then one list.
const ListStarts *ListStartsOf(const ItdbDatabase *db);
// The same, for the walk to fill; null unless db is the open database.
ListStarts *ListStartsToFill(const ItdbDatabase *db);

// The arena of a read of db that carved something, kept with the open
// database until ReleaseKeptArena(db). db is the open database (its read
// began with BeginOpen), or becomes it when none is open.
void KeepArena(ItdbDatabase *db, Arena &&arena);

// Gives back the arena kept for db, with every record and text carved from
// it; false when none is kept for db.
bool ReleaseKeptArena(const ItdbDatabase *db);

// The arena kept for db, or null.
const Arena *KeptArenaOf(const ItdbDatabase *db);

// CloseiTunesDB's part beyond the records: when db is the open database,
// or none is open, releases the track index and forgets the open
// database; a handle that is not the open one leaves both alone.
void ReleaseOpenDatabase(const ItdbDatabase *db);

}  // namespace itdb

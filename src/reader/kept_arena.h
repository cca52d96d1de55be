// Where the arena of a finished read waits for CloseiTunesDB: the records
// and texts hanging from a handle were carved from it, and it outlives the
// read that carved them. One database is open at a time (the track index is
// one global table), so one arena is kept, with the handle it belongs to.
#pragma once

#include "common/arena.h"
#include "itunesdb.h"

namespace itdb {

// The arena of a read of db that carved something, kept until
// ReleaseKeptArena(db). An arena kept for db already (a handle the host
// emptied without closing it) is given back first.
void KeepArena(const ItdbDatabase *db, Arena &&arena);

// Gives back the arena kept for db, with every record and text carved from
// it; false when none is kept for db.
bool ReleaseKeptArena(const ItdbDatabase *db);

// The arena kept for db, or null.
const Arena *KeptArenaOf(const ItdbDatabase *db);

// Whether an arena is kept for a handle other than db: a database is open
// there, whose records the next read could not keep beside its own.
bool ArenaKeptForAnother(const ItdbDatabase *db);

}  // namespace itdb

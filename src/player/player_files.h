// What reading the player's files of one open shares: the lookup beside the
// database (its directory read at most once), the read's arena, and the
// files the machine failed, for the open's report.
#pragma once

#include "common/arena.h"
#include "itunesdb.h"
#include "player/beside_database.h"

namespace itdb {

class PlayerFiles {
public:
    PlayerFiles(const char *databasePath, Arena &arena) : beside_(databasePath), arena_(arena) {}
    PlayerFiles(const PlayerFiles &) = delete;
    PlayerFiles &operator=(const PlayerFiles &) = delete;

    // True with found set. False when there is no such file, and when the
    // directory had to be read and could not be: that is logged and noted
    // as a failure, once.
    bool Find(const char *name, BesidePath &found);

    // path could not be read for error, a cause of the machine (logged by
    // whoever met it): noted for the report, carved from the arena. When
    // not even the note can be had, it takes the one place kept for that
    // and Exhausted() becomes true.
    void Failed(const char *path, int error);
    // Once true, no further file is read: a failure could not be noted.
    bool Exhausted() const { return exhausted_; }
    const ItdbPlayerFileFailure *FirstFailure() const { return first_; }

    Arena &RecordArena() { return arena_; }

private:
    BesideDatabase beside_;
    Arena &arena_;
    ItdbPlayerFileFailure *first_ = nullptr;
    ItdbPlayerFileFailure *last_ = nullptr;
    bool directoryFailed_ = false;
    bool exhausted_ = false;
};

}  // namespace itdb

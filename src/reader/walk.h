// The read behind OpeniTunesDB, with the knobs tests turn: the window's fill
// size, the largest image a compressed database may inflate to, and a hook
// after each read(2) of the file; and the open's own options.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"
#include "reader/input.h"
#include "reader/player_files.h"

namespace itdb {

struct ReadOptions {
    std::size_t fill = kDefaultFill;
    std::uint64_t imageLimit = kLargestImage;
    ReadHook afterRead = nullptr;
    void *hookContext = nullptr;
    // True: the database file alone, none of the player's files beside it.
    bool databaseOnly = false;
    // Where to say what was taken in from those files; may be null.
    PlayerFilesReport *report = nullptr;
};

// OpeniTunesDB with these options.
int OpenDatabase(const char *path, ItdbDatabase *db, const ReadOptions &options);

// The walk over an image already in memory, as a plain database; the track
// index must exist. For comparing the window with the whole file.
int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size);

}  // namespace itdb

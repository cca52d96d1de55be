// The read behind OpeniTunesDB, with the knobs tests turn: the window's fill
// size, the largest image a compressed database may inflate to, and a hook
// after each read(2) of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"
#include "reader/input.h"

namespace itdb {

struct ReadOptions {
    std::size_t fill = kDefaultFill;
    std::uint64_t imageLimit = kLargestImage;
    ReadHook afterRead = nullptr;
    void *hookContext = nullptr;
};

// OpeniTunesDB with these options.
int OpenDatabase(const char *path, ItdbDatabase *db, const ReadOptions &options);

// The walk over an image already in memory, as a plain database; the track
// index must exist. For comparing the window with the whole file.
int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size);

}  // namespace itdb

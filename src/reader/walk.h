// The read behind OpeniTunesDB, with the knobs tests turn (ReadOptions).
#pragma once

#include <cstdint>

#include "itunesdb.h"
#include "reader/reader.h"

namespace itdb {

// OpeniTunesDB with these options.
int ReadDatabase(const char *path, ItdbDatabase *db, const ReadOptions &options);

// The walk over an image already in memory, as a plain database; the track
// index must exist. For comparing the window with the whole file. Its
// records are released by CloseiTunesDB, as an open's are.
int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size);

}  // namespace itdb

// The read behind OpeniTunesDB, with the knobs tests turn (ReadOptions).
#pragma once

#include <cstdint>

#include "itunesdb.h"
#include "reader/reader.h"

namespace itdb {

// OpeniTunesDB with these options.
int ReadDatabase(const char *path, ItdbDatabase *db, const ReadOptions &options);

// Visits every chunk of the reader's window: 0 when the walk reached the
// end of the image, -1 (logged) when a chunk came up short.
int WalkChunks(Reader &r);

}  // namespace itdb

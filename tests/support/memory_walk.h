// The walk over an image already in memory, as an open reads a plain
// database: for comparing the window with the whole file, and for the
// fuzzer. Built from the library's objects; the shipped library has no
// such entry point.
#pragma once

#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Makes db the open database (with a fresh track index) and walks image
// into it: the walk's result, or -1 when db is null or another handle is
// open. CloseiTunesDB follows, as after an open.
int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size);

}  // namespace itdb

// The walk over an image already in memory, as an open reads a plain
// database: for comparing the window with the whole file, and for the
// fuzzer. Built from the library's objects; the shipped library has no
// such entry point.
#pragma once

#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// Opens image as OpeniTunesDB opens a file, through the reads' test hook:
// db becomes the open database (with a fresh track index) and the image is
// walked into it. The open's result: -1 too when db is null, not empty, or
// another handle is open. CloseiTunesDB follows, as after an open.
int WalkImage(ItdbDatabase *db, const std::uint8_t *image, std::uint32_t size);

}  // namespace itdb

// The chunk walk: every chunk of a database image visited once, front to
// back.
#pragma once

#include "reader/reader.h"

namespace itdb {

// Visits every chunk of the reader's window: 0 when the walk reached the
// end of the image, -1 (logged) when a chunk came up short.
int WalkChunks(Reader &r);

}  // namespace itdb

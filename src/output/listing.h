// The text listing of a parsed database on standard output.
#pragma once

#include "itunesdb.h"

namespace itdb {

// Prints the block's title line and, by g_print_result, its other slots;
// nothing when strings is null.
void PrintStrings(const ItdbStrings *strings);

}  // namespace itdb

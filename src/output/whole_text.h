// A record's text as the outputs write it: whole, where its slot cut it
// (the open database keeps the whole text beside the record).
#pragma once

#include <string_view>

#include "database/open_database.h"
#include "output/put_text.h"

namespace itdb {

inline std::string_view WholeText(const char *slot) { return TextOf(WholeTextOf(slot)); }

}  // namespace itdb

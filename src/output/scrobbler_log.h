// The scrobbler log: the portable player log that uploaders to scrobbling
// services read, one line per play since the last sync, oldest first.
#pragma once

#include <string_view>

#include "output/output_file.h"
#include "output/plays.h"

namespace itdb {

// The three lines the log begins with; the client names this library and
// its version.
std::string_view ScrobblerLogHeading();

// The heading, then every play of plays in order; returns how many.
unsigned long WriteScrobblerLog(PlaysInOrder &plays, OutputFile &file);

}  // namespace itdb

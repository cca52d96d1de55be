// The lookup of a name in a directory in any case: a mounted player's names
// come in either, and the library (the player's files beside the database)
// and the CLI (the database below a mount point) must pick the same entry.
#pragma once

#include <climits>

namespace itdb {

// An entry's name and its terminating zero.
using EntryName = char[NAME_MAX + 1];

// The entry of directory dir ("" is the root) called name: name itself when
// dir/name is there, else the first entry in byte order whose name matches
// in any case, so that the choice is repeatable. False when there is none.
bool FindInAnyCase(const char *dir, const char *name, EntryName &found);

}  // namespace itdb

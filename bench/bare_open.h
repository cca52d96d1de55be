// The floor of OpeniTunesDB and CloseiTunesDB with the work the ABI and the
// host require: the bare pass, plus writing into fresh memory, obtained as
// the arena obtains it, as many bytes as an open database holds, plus one
// index entry per track into a fresh host table, with the walk's keys and
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "itunesdb.h"

namespace itdb::bench {

// What an open of the file left: the bytes its arena carved (records and
// texts as the arena lays them out) and the index entries its walk made.
struct OpenWork {
    std::size_t heldBytes = 0;
    std::vector<std::pair<std::string, std::string>> entries;  // key, value
};

// Taken from db, open. Throws when its records come from no arena.
OpenWork OpenWorkOf(const ItdbDatabase &db);

// The bare pass over path; then work.heldBytes written, 8 KiB at a time,
// into memory carved from an arena of the library's allocator on this
// thread, as an open obtains it; then one KORUSzHashSetValue per entry into
// a table made as an open makes it. The memory and the table are given back
// as CloseiTunesDB gives them back. Returns a sum over what was read and
// entered, so that no step can be left out.
std::uint64_t BareOpen(const std::string &path, const OpenWork &work);

}  // namespace itdb::bench

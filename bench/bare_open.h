// The floor of OpeniTunesDB and CloseiTunesDB: the least an open can do with
// the work the ABI and the host require. The cheapest pass over the file's
// bytes; as many bytes as an open database holds written into memory had
// the cheapest way the host's heap allows; one index entry per track into a
// fresh host table, with the walk's keys and values; all of it given back.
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

// The host an open runs in. A fresh heap: the C library holds no free
// memory (a new process, or one that trimmed its heap), so every page an
// open takes from it is faulted in. A reopening host: the previous open's
// memory is still with the C library, in place.
enum class Host { kFreshHeap, kReopening };

// The memory the floor writes the records' bytes into and reads the file
// through, held at once as an open holds them: in a fresh heap one mapping
// of 2 MiB huge pages populated in one call (no cheaper way to fresh
// memory); in a reopening host two heap blocks, which the C library hands
// back in place from one floor to the next (none cheaper than memory in
// place).
// The bare pass over path through a window of the library's size; then
// work.heldBytes written into that memory in one pass; then one
// KORUSzHashSetValue per entry into a table made as an open makes it. All
// given back as CloseiTunesDB gives it back. Returns a sum over what was
// read and entered, so that no step can be left out.
std::uint64_t BareOpen(const std::string &path, const OpenWork &work, Host host);

// The window's size the floor reads through: the library's fill plus the
// longest run it makes contiguous.
std::size_t BareWindowBytes();

}  // namespace itdb::bench

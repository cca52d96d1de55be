// The stand-in host's string table: a hash map behind an opaque handle.
#include <new>
#include <string>
#include <unordered_map>

#include "host/host_services.h"
#include "stand_in_host.h"

namespace {

// Allocation returns a table as a bare pointer that the other calls cast back unchecked, so they
// may be given only null or a live table from here.
struct StringTable {
    std::unordered_map<std::string, std::string> entries;
};

bool g_failNextAlloc = false;

}  // namespace

void itdb_host::FailNextTableAlloc() { g_failNextAlloc = true; }

extern "C" void *KORUSzHashAlloc(int capacity) {
    if (g_failNextAlloc) {
        // One shot: the failing call clears the flag, so the next allocation proceeds normally.
        g_failNextAlloc = false;
        return nullptr;
    }
    auto *table = new (std::nothrow) StringTable;
    // A negative capacity, cast to size_t, would ask for a huge reservation.
    if (table && capacity > 0) table->entries.reserve(static_cast<std::size_t>(capacity));
    return table;
}

extern "C" int KORUSzHashSetValue(void **pphTable, const char *key, const char *value) {
    if (!pphTable || !*pphTable || !key || !value) return -1;
    try {
        // Copies both texts; a repeated key gets the new value.
        static_cast<StringTable *>(*pphTable)->entries.insert_or_assign(key, value);
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" const char *KORUSzHashGetValue(void *phTable, const char *key) {
    if (!phTable || !key) return nullptr;
    const auto &entries = static_cast<StringTable *>(phTable)->entries;
    auto it = entries.find(key);
    // Points into the table's own string: valid until that key is set again or the table is freed;
    // adding other keys does not move it.
    return it == entries.end() ? nullptr : it->second.c_str();
}

extern "C" int KORUSzHashFree(void *phTable) {
    // Null is accepted, as delete ignores it.
    delete static_cast<StringTable *>(phTable);
    return 0;
}

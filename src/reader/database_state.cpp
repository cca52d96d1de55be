/*
 * Keeps the state of the one open database in g_open: its list starts go only to the handle that
 * began the open, and a release clears it for the next.
 */
#include "reader/database_state.h"

#include "common/log.h"
#include "host/host_services.h"

namespace itdb {
namespace {

OpenDatabase g_open;

}  // namespace

bool BeginOpen(ItdbDatabase *db) {
    if (g_open.handle && g_open.handle != db) {
        ITDB_LOG("another database is open: close it first");
        return false;
    }
    g_open = OpenDatabase{};
    g_open.handle = db;
    return true;
}

const ListStarts *ListStartsOf(const ItdbDatabase *db) { return db && g_open.handle == db ? &g_open.lists : nullptr; }

ListStarts *ListStartsToFill(const ItdbDatabase *db) { return db && g_open.handle == db ? &g_open.lists : nullptr; }

void ReleaseOpenDatabase(const ItdbDatabase *db) {
    if (g_open.handle && g_open.handle != db) return;
    // Nulled after the free so that a second release does not free it again.
    if (phItemSet) {
        KORUSzHashFree(phItemSet);
        phItemSet = nullptr;
    }
    g_open = OpenDatabase{};
}

}  // namespace itdb

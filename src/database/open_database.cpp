#include "database/open_database.h"

#include <utility>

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

void KeepArena(ItdbDatabase *db, Arena &&arena) {
    if (!g_open.handle) g_open.handle = db;
    // Whatever was kept is given back by the assignment.
    if (g_open.handle == db) g_open.arena = std::move(arena);
}

bool ReleaseKeptArena(const ItdbDatabase *db) {
    if (!db || g_open.handle != db || g_open.arena.Empty()) return false;
    g_open.arena.Release();
    return true;
}

const Arena *KeptArenaOf(const ItdbDatabase *db) {
    return db && g_open.handle == db && !g_open.arena.Empty() ? &g_open.arena : nullptr;
}

void ReleaseOpenDatabase(const ItdbDatabase *db) {
    if (g_open.handle && g_open.handle != db) return;
    if (phItemSet) {
        KORUSzHashFree(phItemSet);
        phItemSet = nullptr;
    }
    g_open = OpenDatabase{};
}

}  // namespace itdb

/*
 * Keeps one arena and its handle in a single global slot; release and lookup act only when the
 * handle matches.
 */
#include "reader/kept_arena.h"

#include <utility>

namespace itdb {
namespace {

struct Kept {
    const ItdbDatabase *db = nullptr;
    Arena arena;
};

Kept g_kept;

}  // namespace

void KeepArena(const ItdbDatabase *db, Arena &&arena) {
    // Whatever was kept is given back by the assignment.
    g_kept.arena = std::move(arena);
    g_kept.db = db;
}

bool ReleaseKeptArena(const ItdbDatabase *db) {
    // An empty slot also holds null, so without the first test a null db would match it.
    if (!db || g_kept.db != db) return false;
    g_kept.arena.Release();
    g_kept.db = nullptr;
    return true;
}

const Arena *KeptArenaOf(const ItdbDatabase *db) { return db && g_kept.db == db ? &g_kept.arena : nullptr; }

bool ArenaKeptForAnother(const ItdbDatabase *db) { return g_kept.db && g_kept.db != db; }

}  // namespace itdb

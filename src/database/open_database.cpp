/*
 * Holds the process's one open database in a file-local object whose null handle means that none
 * is open. Begin resets it and makes a fresh track index in phItemSet; Close frees the records,
 * then the index, then resets the object. The functions at the end read it through Current and
 * fall back to empty extras, or to the slot's own text, when nothing is open.
 */
#include "database/open_database.h"

#include <utility>

#include "common/log.h"
#include "database/track_index.h"
#include "host/host_services.h"
#include "records/records.h"

namespace itdb {
namespace {

// The one open database of the process.
OpenDatabase g_open;

}  // namespace

OpenDatabase *OpenDatabase::Begin(ItdbDatabase *db, int &refused) {
    if (g_open.handle_ && g_open.handle_ != db) {
        ITDB_LOG("another database is open: close it first");
        refused = ITDB_FAILURE_ANOTHER_OPEN;
        return nullptr;
    }
    g_open = OpenDatabase{};
    // Set before the index is made, so that a failed allocation still leaves db open for Close to
    // end.
    g_open.handle_ = db;
    if (phItemSet) KORUSzHashFree(phItemSet);
    phItemSet = KORUSzHashAlloc(kIndexCapacity);
    if (!phItemSet) {
        ITDB_LOG("failed to alloc hash");
        refused = ITDB_FAILURE_OUT_OF_MEMORY;
        return nullptr;
    }
    return &g_open;
}

const OpenDatabase *OpenDatabase::Current() { return g_open.handle_ ? &g_open : nullptr; }

int OpenDatabase::Close(ItdbDatabase *db) {
    if (!db) return -1;
    if (db == g_open.handle_ && !g_open.made_.arena.Empty()) {
        // Records that a read made, and their texts, were all carved from
        // its arena: giving it back frees them without visiting each.
        g_open.made_.arena.Release();
        db->pFirstTrack = nullptr;
        db->pFirstPlaylist = nullptr;
    } else {
        FreeRecords(db);
    }
    // Another handle's database keeps its index.
    if (g_open.handle_ && g_open.handle_ != db) return 0;
    if (phItemSet) {
        KORUSzHashFree(phItemSet);
        phItemSet = nullptr;
    }
    g_open = OpenDatabase{};
    return 0;
}

DatabaseExtras ExtrasOf(const ItdbDatabase *db) {
    const OpenDatabase *open = OpenDatabase::Current();
    DatabaseExtras extras;
    if (!open) return extras;
    extras.lists = &open->Lists();
    extras.carvedBytes = open->KeptArena().Empty() ? 0 : open->KeptArena().Usage().carved;
    // The counts match tracks by position in the list, so only the open handle may have them;
    // lists and carvedBytes above are filled for any handle, even null.
    if (!db || open->Handle() != db) return extras;
    extras.sinceSync = open->Player().sinceSync;
    extras.playedAt = open->Player().playedAt;
    return extras;
}

std::span<const ItdbSinceSync> SinceSyncOf(const ItdbDatabase *db) { return ExtrasOf(db).sinceSync; }

std::span<const std::uint32_t> EntryPlayTimesOf(const ItdbDatabase *db) { return ExtrasOf(db).playedAt; }

const char *WholeTextOf(const char *slot) {
    const OpenDatabase *open = OpenDatabase::Current();
    return open ? open->Texts().Of(slot) : slot;
}

}  // namespace itdb

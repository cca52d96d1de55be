#include "bare_open.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "baselines.h"
#include "common/arena.h"
#include "database/open_database.h"
#include "database/track_index.h"
#include "host/host_services.h"
#include "reader/reader.h"

namespace itdb::bench {
namespace {

// The largest piece the arena carves from its blocks.
constexpr std::size_t kPiece = kLargestCarving;

}  // namespace

OpenWork OpenWorkOf(const ItdbDatabase &db) {
    OpenWork work;
    const OpenDatabase *open = OpenDatabase::Current();
    if (!open || open->Handle() != &db || open->KeptArena().Empty())
        throw std::runtime_error("the database is not open, or has no arena");
    work.heldBytes = open->KeptArena().Usage().carved;
    for (const ItdbTrack *track = db.pFirstTrack; track; track = track->pNext) {
        IndexText key;
        IndexKey(key, track->header.id);
        // The value the walk enters: the record's address in decimal.
        work.entries.emplace_back(key, std::to_string(reinterpret_cast<std::uintptr_t>(track)));
    }
    return work;
}

std::uint64_t BareOpen(const std::string &path, const OpenWork &work) {
    std::uint64_t sum = BarePass(path);

    // Fresh memory on this thread, obtained as a read's arena obtains it,
    // told what to expect as a read tells it.
    Arena arena;
    arena.Expect(ExpectedArenaBytes(std::filesystem::file_size(path)));
    for (std::size_t left = work.heldBytes; left > 0;) {
        const std::size_t n = left < kPiece ? left : kPiece;
        void *p = arena.Bytes(n);
        if (!p) throw std::runtime_error("no memory for the bare open");
        std::memset(p, 0xA5, n);
        left -= n;
    }

    void *table = KORUSzHashAlloc(kIndexCapacity);
    if (!table) throw std::runtime_error("no table for the bare open");
    for (const auto &[key, value] : work.entries) sum += KORUSzHashSetValue(&table, key.c_str(), value.c_str()) == 0;

    arena.Release();
    KORUSzHashFree(table);
    return sum;
}

}  // namespace itdb::bench

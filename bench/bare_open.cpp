/*
 * Replays the file, memory and index work of one open so that it can be timed beside the library's
 * own. OpenWorkOf comes first, while the database is open, and copies out how many bytes its arena
 * carved and the key and value of each track. BareOpen needs just that copy: it reads the file
 * through a window, fills the record bytes, enters the pairs into a new table and releases
 * everything. The host kind decides between one fresh mapping and two heap blocks.
 */
#include "bare_open.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "baselines.h"
#include "database/open_database.h"
#include "database/track_index.h"
#include "host/host_services.h"
#include "input/input.h"
#include "measure.h"

namespace itdb::bench {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// bytes (a multiple of 2 MiB) of fresh memory on a 2 MiB boundary, offered
// as huge pages and populated in one call; null when none can be had.
std::uint8_t *MapPopulated(std::size_t bytes) {
    const std::size_t span = bytes + kHugePage;
    void *mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto *p = static_cast<std::uint8_t *>(mapping);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    // Distance up to the next 2 MiB boundary, 0 when already on one. For 4 MiB wanted at an
    // address 0.5 MiB past a boundary, head is 1.5 MiB and 0.5 MiB is left behind the block. Both
    // ends are unmapped, so the caller's munmap of bytes frees the rest.
    const std::size_t head = ((address + kHugePage - 1) & ~(kHugePage - 1)) - address;
    if (head) munmap(p, head);
    if (span - head - bytes) munmap(p + head + bytes, span - head - bytes);
    p += head;
    PopulateHugePages(p, bytes);
    return p;
}

}  // namespace

std::size_t BareWindowBytes() { return kDefaultFill + kLargestRun; }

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

std::uint64_t BareOpen(const std::string &path, const OpenWork &work, Host host) {
    const std::size_t window = BareWindowBytes();
    std::uint8_t *records = nullptr;
    std::uint8_t *windowBytes = nullptr;
    std::size_t mapped = 0;
    if (host == Host::kFreshHeap) {
        // Records start the mapping and the window ends it; rounding up leaves room for both. 3
        // MiB held and a 0.5 MiB window map 4 MiB, the window at 3.5 MiB.
        mapped = (work.heldBytes + window + kHugePage - 1) / kHugePage * kHugePage;
        records = MapPopulated(mapped);
        windowBytes = records ? records + mapped - window : nullptr;
    } else {
        records = static_cast<std::uint8_t *>(std::malloc(work.heldBytes));
        windowBytes = static_cast<std::uint8_t *>(std::malloc(window));
    }
    if (!records || !windowBytes) throw std::runtime_error("no memory for the bare open");

    std::uint64_t sum = BarePass(path, windowBytes, window);
    std::memset(records, 0xA5, work.heldBytes);

    void *table = KORUSzHashAlloc(kIndexCapacity);
    if (!table) throw std::runtime_error("no table for the bare open");
    for (const auto &[key, value] : work.entries) sum += KORUSzHashSetValue(&table, key.c_str(), value.c_str()) == 0;

    // Reading a filled byte back keeps the compiler from dropping the memset.
    sum += records[work.heldBytes / 2];
    // The window lies inside the mapping here, so this one munmap releases both.
    if (host == Host::kFreshHeap) {
        munmap(records, mapped);
    } else {
        std::free(windowBytes);
        std::free(records);
    }
    KORUSzHashFree(table);
    return sum;
}

}  // namespace itdb::bench

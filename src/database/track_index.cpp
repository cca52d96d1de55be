/*
 * Stores a track in the host's table as two decimal texts, its id and its address, and turns the
 * address text back into a pointer on lookup. DeferredIndex gets and frees its chain of blocks
 * here, while Keep and Enter in the header fill and drain them. Entering and finding share the
 * table in the global phItemSet.
 */
#include "database/track_index.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "common/allocator.h"
#include "host/host_services.h"

namespace itdb {
namespace {

// digits10 is 19 here, but the largest value has 20 digits; with the terminating zero that makes
// 21 of the 24 bytes.
static_assert(std::numeric_limits<std::uint64_t>::digits10 + 2 <= kIndexTextCapacity);
static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));

// to_chars gives printf's digits without its cost per call.
template <typename Unsigned>
void Decimal(IndexText &text, Unsigned value) {
    *std::to_chars(text, text + kIndexTextCapacity - 1, value).ptr = '\0';
}

}  // namespace

void IndexKey(IndexText &key, std::uint32_t trackId) { Decimal(key, trackId); }

int EnterInIndex(const ItdbTrack *track) { return EnterInIndex(track->header.id, track); }

int EnterInIndex(std::uint32_t trackId, const ItdbTrack *track) {
    IndexText key;
    IndexText value;
    IndexKey(key, trackId);
    Decimal(value, reinterpret_cast<std::uintptr_t>(track));
    return KORUSzHashSetValue(&phItemSet, key, value) == 0 ? 0 : -1;
}

// Adds the block at the tail, which keeps Enter's order; a failure leaves the chain as it was.
bool DeferredIndex::Grow() {
    auto *b = static_cast<Block *>(AllocWorking(sizeof(Block)));
    if (!b) return false;
    b->next = nullptr;
    b->count = 0;
    if (last_)
        last_->next = b;
    else
        first_ = b;
    last_ = b;
    return true;
}

void DeferredIndex::FreeBlock(Block *b) { FreeWorking(b); }

void DeferredIndex::Release() {
    while (first_) {
        Block *next = first_->next;
        FreeBlock(first_);
        first_ = next;
    }
    last_ = nullptr;
}

const ItdbTrack *TrackFromIndexValue(const char *value) {
    if (!value) return nullptr;
    const char *end = value + std::strlen(value);
    std::uintptr_t address = 0;
    const auto parsed = std::from_chars(value, end, address);
    // Refuses an empty text, one too large and one read only in part, such as "12x"; "0" passes
    // and gives null.
    if (parsed.ec != std::errc() || parsed.ptr != end) return nullptr;
    return reinterpret_cast<const ItdbTrack *>(address);
}

const ItdbTrack *FindInIndex(std::uint32_t trackId) {
    if (!phItemSet) return nullptr;
    IndexText key;
    IndexKey(key, trackId);
    return TrackFromIndexValue(KORUSzHashGetValue(phItemSet, key));
}

}  // namespace itdb

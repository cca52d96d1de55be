/*
 * Maps a track id to its record through a table of texts: the id and the record's address are both
 * written as decimal digits, and the address is parsed back on a find. Entering and finding share
 * one key function, so their keys agree.
 */
#include "database/track_index.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "host/host_services.h"

namespace itdb {
namespace {

// digits10 is 19, while the largest value has 20 digits: + 2 counts that digit and the terminating
// zero, 21 of the 24 places.
static_assert(std::numeric_limits<std::uint64_t>::digits10 + 2 <= kIndexTextCapacity);
static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));

// to_chars gives printf's digits without its cost per call.
template <typename Unsigned>
void Decimal(IndexText &text, Unsigned value) {
    *std::to_chars(text, text + kIndexTextCapacity - 1, value).ptr = '\0';
}

}  // namespace

void IndexKey(IndexText &key, std::uint32_t trackId) { Decimal(key, trackId); }

int EnterInIndex(const ItdbTrack *track) {
    IndexText key;
    IndexText value;
    IndexKey(key, track->header.id);
    // An address, not a copy: the entry is good only while the record stays there.
    Decimal(value, reinterpret_cast<std::uintptr_t>(track));
    return KORUSzHashSetValue(&phItemSet, key, value) == 0 ? 0 : -1;
}

const ItdbTrack *TrackFromIndexValue(const char *value) {
    if (!value) return nullptr;
    const char *end = value + std::strlen(value);
    std::uintptr_t address = 0;
    const auto parsed = std::from_chars(value, end, address);
    // The digits must reach the end: "12x" stops at x and gives null.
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

/*
 * Maps track ids to track addresses through the host's string hash set, with both sides written as
 * decimal text. Entering formats the pointer; finding formats the id the same way, then parses the
 * stored text back into a pointer. Both work on the shared phItemSet.
 */
#include "reader/track_index.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "host/host_services.h"

namespace itdb {
namespace {

static_assert(std::numeric_limits<std::uint64_t>::digits10 + 2 <= kIndexTextCapacity);
static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));

// to_chars gives printf's digits without its cost per call.
template <typename Unsigned>
void Decimal(IndexText &text, Unsigned value) {
    *std::to_chars(text, text + kIndexTextCapacity - 1, value).ptr = '\0';
}

}  // namespace

void IndexKey(IndexText &key, std::uint32_t trackId) { Decimal(key, trackId); }

// The id comes from the header, so that must be filled first; the entry holds a bare address, good
// only while the track lives.
void EnterInIndex(const ItdbTrack *track) {
    IndexText key;
    IndexText value;
    IndexKey(key, track->header.id);
    Decimal(value, reinterpret_cast<std::uintptr_t>(track));
    KORUSzHashSetValue(&phItemSet, key, value);
}

const ItdbTrack *TrackFromIndexValue(const char *value) {
    if (!value) return nullptr;
    const std::size_t length = std::strlen(value);
    // Up to 19 digits cannot overflow 64 bits: those, the addresses of
    // today, are read without a check per digit.
    constexpr std::size_t kUnchecked = std::numeric_limits<std::uint64_t>::digits10;
    if (length == 0 || length > kUnchecked + 1) return nullptr;
    const std::size_t unchecked = length < kUnchecked ? length : kUnchecked;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < unchecked; ++i) {
        // A character below '0' wraps round: '/' gives 255, so one comparison rejects both sides.
        const auto digit = static_cast<unsigned char>(value[i] - '0');
        if (digit > 9) return nullptr;
        number = number * 10 + digit;
    }
    // A 20th digit can overflow: 18446744073709551615 still fits, while a final 6 makes the
    // addition overflow and yields null.
    if (length > unchecked) {
        const auto digit = static_cast<unsigned char>(value[unchecked] - '0');
        if (digit > 9 || __builtin_mul_overflow(number, 10u, &number) || __builtin_add_overflow(number, digit, &number))
            return nullptr;
    }
    if (number > std::numeric_limits<std::uintptr_t>::max()) return nullptr;
    return reinterpret_cast<const ItdbTrack *>(static_cast<std::uintptr_t>(number));
}

const ItdbTrack *FindInIndex(std::uint32_t trackId) {
    if (!phItemSet) return nullptr;
    IndexText key;
    IndexKey(key, trackId);
    return TrackFromIndexValue(KORUSzHashGetValue(phItemSet, key));
}

}  // namespace itdb

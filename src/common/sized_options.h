// The options structs of the C ABI begin with their own size: a host built
// against an older header passes a shorter struct, one built against a
// newer header a longer one. Both calls with options take them here, the
// same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace itdb {

// The size a host's struct says it has: at least its own member, else 0.
template <typename Sized>
std::size_t HostSize(const Sized *given) {
    std::size_t size = 0;
    std::memcpy(&size, given, sizeof size);
    return size < sizeof size ? 0 : size;
}

// Fills taken from given: NULL gives the defaults (all zero); members the
// host's struct lacks stay zero. False when given cannot be a struct of
// this kind (size below its own member) or sets a member this library does
// not know (a non-zero byte past the struct it was built with).
template <typename Options>
bool TakeSizedOptions(const Options *given, Options &taken) {
    taken = Options{};
    if (given) {
        const std::size_t size = HostSize(given);
        if (size == 0) return false;
        std::memcpy(&taken, given, std::min(size, sizeof(Options)));
        const auto *bytes = reinterpret_cast<const unsigned char *>(given);
        for (std::size_t i = sizeof(Options); i < size; ++i)
            if (bytes[i] != 0) return false;
    }
    taken.size = sizeof(Options);
    return true;
}

// Writes full's members into the host's struct at given, as many as its
// size holds (HostSize(given) must be non-zero); the size stays the host's.
template <typename Report>
void GiveSizedReport(const Report &full, Report *given) {
    const std::size_t known = std::min(HostSize(given), sizeof(Report));
    const std::size_t sizeMember = sizeof(std::size_t);
    std::memcpy(reinterpret_cast<unsigned char *>(given) + sizeMember,
                reinterpret_cast<const unsigned char *>(&full) + sizeMember, known - sizeMember);
}

}  // namespace itdb

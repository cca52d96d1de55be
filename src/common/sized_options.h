// The options structs of the C ABI begin with their own size: a host built
// against an older header passes a shorter struct, one built against a
// newer header a longer one. Both calls with options take them here, the
// same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace itdb {

// Fills taken from given: NULL gives the defaults (all zero); members the
// host's struct lacks stay zero. False when given cannot be a struct of
// this kind (size below its own member) or sets a member this library does
// not know (a non-zero byte past the struct it was built with).
template <typename Options>
bool TakeSizedOptions(const Options *given, Options &taken) {
    taken = Options{};
    if (given) {
        std::size_t size = 0;
        std::memcpy(&size, given, sizeof size);
        if (size < sizeof size) return false;
        std::memcpy(&taken, given, std::min(size, sizeof(Options)));
        const auto *bytes = reinterpret_cast<const unsigned char *>(given);
        for (std::size_t i = sizeof(Options); i < size; ++i)
            if (bytes[i] != 0) return false;
    }
    taken.size = sizeof(Options);
    return true;
}

}  // namespace itdb

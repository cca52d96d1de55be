// Little-endian loads and stores and host-order stores on byte buffers. Every
// multi-byte field of the file goes through these: the window is not
// aligned for the field types, so no pointer casts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace itdb {

// kHost is the byte order of the copy's result; only tests name another
// than the native one, to reach the swap on a little-endian machine.
template <typename T, std::endian kHost = std::endian::native>
inline T LoadLE(const std::uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (kHost == std::endian::big) {
        T swapped = 0;
        for (std::size_t i = 0; i < sizeof v; ++i) swapped = static_cast<T>((swapped << 8) | ((v >> (8 * i)) & 0xFF));
        v = swapped;
    }
    return v;
}

inline std::uint16_t LoadLE16(const std::uint8_t *p) { return LoadLE<std::uint16_t>(p); }
inline std::uint32_t LoadLE32(const std::uint8_t *p) { return LoadLE<std::uint32_t>(p); }
inline std::uint64_t LoadLE64(const std::uint8_t *p) { return LoadLE<std::uint64_t>(p); }

inline void StoreLE64(std::uint8_t *p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T>
inline void StoreHost(std::uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace itdb

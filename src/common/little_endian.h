// Little-endian loads and stores and host-order stores on byte buffers, and
// the loads of a file in either byte order (a database may be written
// byte-swapped). Every multi-byte field of the file goes through these: the
// window is not aligned for the field types, so no pointer casts.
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

// The 24-bit fields of a shuffle's files: its iTunesSD big-endian, its
// iTunesStats little-endian.
inline std::uint32_t LoadLE24(const std::uint8_t *p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16;
}
inline std::uint32_t LoadBE24(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// The byte order of a file's numbers: little-endian, or every number
// swapped (big-endian) in the database some phones keep.
enum class FileOrder : std::uint8_t { kLittleEndian, kBigEndian };

template <typename T>
inline T LoadBE(const std::uint8_t *p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v = static_cast<T>((v << 8) | p[i]);
    return v;
}

template <typename T>
inline T Load(const std::uint8_t *p, FileOrder order) {
    return order == FileOrder::kBigEndian ? LoadBE<T>(p) : LoadLE<T>(p);
}
inline std::uint16_t Load16(const std::uint8_t *p, FileOrder order) { return Load<std::uint16_t>(p, order); }
inline std::uint32_t Load32(const std::uint8_t *p, FileOrder order) { return Load<std::uint32_t>(p, order); }
inline std::uint64_t Load64(const std::uint8_t *p, FileOrder order) { return Load<std::uint64_t>(p, order); }

inline void StoreLE16(std::uint8_t *p, std::uint16_t v) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::memcpy(p, bytes, sizeof bytes);
}

inline void StoreLE32(std::uint8_t *p, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void StoreLE64(std::uint8_t *p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T>
inline void StoreHost(std::uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace itdb

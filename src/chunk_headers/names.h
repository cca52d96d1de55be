// The naming helpers' common contract: the name goes into the caller's
// buffer zero-terminated and cut to capacity, as snprintf would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace itdb {

inline constexpr const char *kUnknownName = "Unknown";

// 0, or -1 for a null buffer. A capacity of 0 writes nothing.
inline int WriteName(const char *name, char *buffer, std::size_t capacity) {
    if (!buffer) return -1;
    if (capacity == 0) return 0;
    const std::size_t n = std::min(std::strlen(name), capacity - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return 0;
}

}  // namespace itdb

// The two steps every writer of a file's lines takes: a record's text slot
// read as text, and bytes put where room was reserved for them.
#pragma once

#include <cstring>
#include <string_view>

namespace itdb {

// An empty slot as empty text, never a null pointer for memcpy.
inline std::string_view TextOf(const char *text) { return text ? std::string_view(text) : std::string_view(""); }

// Puts bytes at out; returns their end.
inline char *Put(char *out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

}  // namespace itdb

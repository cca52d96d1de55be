// The string store: puts the UTF-16LE text of an mhod chunk, as UTF-8, into
// the slot of its type in the receiving record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itunesdb.h"

namespace itdb {

// One text converter for a whole walk, opened on first use.
class StringConverter {
public:
    StringConverter() = default;
    StringConverter(const StringConverter &) = delete;
    StringConverter &operator=(const StringConverter &) = delete;
    ~StringConverter() = default;
};

// chunk points at the mhod's first byte; totalLength bytes of it are inside
// the file. fileOffset is the chunk's offset, for the trace.
void StoreStringProperty(ItdbStrings *strings, std::uint32_t type, const std::uint8_t *chunk,
                         std::uint32_t totalLength, std::uint32_t fileOffset, StringConverter &converter);

}  // namespace itdb

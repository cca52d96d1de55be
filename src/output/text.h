// What counts as a text in a record's slot.
#pragma once

namespace itdb {

// A slot with a zero-length text is treated like an empty slot.
inline bool HasText(const char *text) { return text && *text; }

}  // namespace itdb

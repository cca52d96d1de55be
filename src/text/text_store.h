// The string store: puts the UTF-16LE text of an mhod chunk, as UTF-8, into
// the slot of its type in the receiving record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/arena.h"
#include "itunesdb.h"
#include "text/whole_texts.h"

namespace itdb {

// The most bytes of an mhod the store reads: a whole text ends there (a
// slot's text ends at its first 1024 bytes).
inline constexpr std::uint32_t kMostStringBytesRead = 4096;

// chunk points at the mhod's first byte; totalLength (at least 16) bytes of
// it are inside the file. fileOffset is the chunk's offset, for the trace.
// A type without a slot changes nothing; otherwise the slot's former text
// is replaced, by an empty one when the text cannot be read. The text's
// buffer is carved from arena. 0, or -1 when the buffer could not be had
// (the slot is then empty: the text is lost). A text the slot cuts (at its
// size or at its first 1024 bytes) is decoded whole too, up to the first
// kMostStringBytesRead bytes of the chunk, into arena, and noted in whole
// (when given) beside the slot's text; without the memory for it only the
// slot's text is kept.
int StoreSlotText(Arena &arena, ItdbStrings *strings, std::uint32_t type, const std::uint8_t *chunk,
                  std::uint32_t totalLength, std::uint32_t fileOffset, WholeTexts *whole = nullptr);

// Gives the slot a fresh, uncleared buffer of `bytes` bytes carved from
// arena; the former text stays where it was carved, until its arena goes.
// 0 with buffer set; -1 when there are no slots (strings is null) or the
// type has none (nothing touched), or when the buffer cannot be allocated (the slot is
// then empty).
int AllocSlotText(Arena &arena, ItdbStrings *strings, std::uint32_t type, std::size_t bytes, char *&buffer);

}  // namespace itdb

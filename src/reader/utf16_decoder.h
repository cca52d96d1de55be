// UTF-16LE to UTF-8 without the C library's iconv: the same bytes for every
// input, at a fraction of iconv's cost per call on short texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace itdb {

// Decodes inputLength bytes of UTF-16LE (a trailing odd byte is ignored)
// into output, writing only whole UTF-8 characters and at most capacity
// bytes; nothing is terminated. A high surrogate followed by a low one
// becomes one 4-byte character. Decoding stops at the end of the input, at
// the first character that does not fit, at an unpaired surrogate and at a
// high surrogate that ends the input. Returns the bytes written.
std::size_t DecodeUtf16LeToUtf8(const std::uint8_t *input, std::size_t inputLength, char *output, std::size_t capacity);

}  // namespace itdb

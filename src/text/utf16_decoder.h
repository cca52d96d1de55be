// UTF-16LE to UTF-8. Our own decoder rather than the C library's iconv: it
// writes the same bytes for every input (tests/utf16_differential_test.cpp)
// at a fifth of iconv's cost per call on short texts, and it needs no
// converter module that a minimal system may lack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace itdb {

// The bits of a UTF-16 code unit that are zero when it is ASCII.
inline constexpr std::uint16_t kNonAsciiUnitBits = 0xFF80;

// Whether four UTF-16LE code units, loaded as one little-endian 64-bit word,
// are all ASCII: the test of every fast path over texts.
constexpr bool FourUnitsAscii(std::uint64_t units) {
    return (units & (kNonAsciiUnitBits * 0x0001000100010001ull)) == 0;
}

// Decodes inputLength bytes of UTF-16LE (a trailing odd byte is ignored)
// into output, writing only whole UTF-8 characters and at most capacity
// bytes; nothing is terminated. A high surrogate followed by a low one
// becomes one 4-byte character. Decoding stops at the end of the input, at
// the first character that does not fit, at an unpaired surrogate and at a
// high surrogate that ends the input. Returns the bytes written.
std::size_t DecodeUtf16ToUtf8(const std::uint8_t *input, std::size_t inputLength, char *output, std::size_t capacity);

}  // namespace itdb

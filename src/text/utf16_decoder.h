// UTF-16LE to UTF-8. Our own decoder rather than the C library's iconv: it
// writes the same bytes for every input (tests/utf16_differential_test.cpp)
// at a fraction of iconv's cost per call on short texts, and it needs no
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
// becomes one 4-byte character; an unpaired surrogate (a lone low one, a
// high one not followed by a low one, or ending the input) becomes U+FFFD,
// the replacement character, and decoding goes on after it. Decoding stops
// at the end of the input and at the first character that does not fit.
// Returns the bytes written.
std::size_t DecodeUtf16ToUtf8(const std::uint8_t *input, std::size_t inputLength, char *output, std::size_t capacity);

// What one conversion of a text's units wrote and read.
struct Converted {
    std::size_t bytes;  // written, whole characters, at most the capacity
    std::size_t units;  // read: all of them unless a character did not fit
};

// Bytes past its result, and past the capacity, that ConvertUnits may
// overwrite: its vector steps store whole registers.
inline constexpr std::size_t kConvertSlack = 32;

// The units UTF-16LE code units at text, decoded as DecodeUtf16ToUtf8
// decodes them, into out. It may read the 16 bytes before text (a text's
// last step reads the 16 bytes that end it), and out must have room for
// capacity + kConvertSlack bytes: those past the result may be
// overwritten, though never more than kConvertSlack past it.
Converted ConvertUnits(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity);

// The two ways ConvertUnits may take, for tests: a plain loop, and on
// x86 eight units a step with SSSE3, chosen when the library is loaded
// where the processor has it.
Converted ConvertUnitsPlain(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity);
#if defined(__x86_64__) || defined(__i386__)
#define ITDB_HAVE_SSSE3_CONVERTER 1
Converted ConvertUnitsSsse3(const std::uint8_t *text, std::size_t units, char *out, std::size_t capacity);
bool ProcessorHasSsse3();
#endif

}  // namespace itdb

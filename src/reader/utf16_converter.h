// UTF-16LE to UTF-8 conversion: the C library's iconv must be there, and
// our own decoder, which writes the same bytes, does the work.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

namespace itdb {

// One converter serves a whole walk: opened on first use, closed with the
// walk. Opening costs far more than converting a short text, so it is not
// done per string.
class StringConverter {
public:
    StringConverter() = default;
    StringConverter(const StringConverter &) = delete;
    StringConverter &operator=(const StringConverter &) = delete;
    ~StringConverter();

    // The open converter, or (iconv_t)-1 when none can be opened; a failed
    // open is tried again on the next call.
    iconv_t Acquire();

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Converts inputLength bytes of UTF-16LE into output, writing only whole
// UTF-8 characters and at most capacity bytes; nothing is terminated. A
// surrogate pair becomes one 4-byte character. The conversion stops at the
// end of the input, at the first character that does not fit, or at an
// unpaired surrogate. `written` receives the bytes written. Returns 0, or
// -1 (nothing written) when no converter can be opened.
int ConvertUcs2ToUtf8(StringConverter &converter, const std::uint8_t *input, std::size_t inputLength, char *output,
                      std::size_t capacity, std::size_t &written);

// Test hook: how converters are opened (iconv_open unless replaced); null
// restores iconv_open. Returns the previous opener.
using ConverterOpener = iconv_t (*)(const char *toCode, const char *fromCode);
ConverterOpener SetConverterOpener(ConverterOpener opener);

}  // namespace itdb

#include "reader/utf16_converter.h"

#include "reader/utf16_decoder.h"

namespace itdb {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Byte order named explicitly, so no byte-order mark is looked for or
// consumed.
constexpr const char *kFromCode = "UTF-16LE";
constexpr const char *kToCode = "UTF-8";

ConverterOpener g_opener = iconv_open;

}  // namespace

StringConverter::~StringConverter() {
    if (cd_ != kNoConverter) iconv_close(cd_);
}

iconv_t StringConverter::Acquire() {
    if (cd_ == kNoConverter) cd_ = g_opener(kToCode, kFromCode);
    return cd_;
}

int ConvertUcs2ToUtf8(StringConverter &converter, const std::uint8_t *input, std::size_t inputLength, char *output,
                      std::size_t capacity, std::size_t &written) {
    written = 0;
    // The converter is still opened once per walk, so that a C library
    // without a UTF-16LE converter is reported as before; the text itself
    // goes through our own decoder, which writes the same bytes as iconv
    // (tests/utf16_differential_test.cpp) at a fifth of its cost per text.
    if (converter.Acquire() == kNoConverter) return -1;
    written = DecodeUtf16LeToUtf8(input, inputLength, output, capacity);
    return 0;
}

ConverterOpener SetConverterOpener(ConverterOpener opener) {
    ConverterOpener previous = g_opener;
    g_opener = opener ? opener : iconv_open;
    return previous;
}

}  // namespace itdb

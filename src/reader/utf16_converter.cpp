#include "reader/utf16_converter.h"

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
    if (cd_ == kNoConverter) {
        cd_ = g_opener(kToCode, kFromCode);
    } else {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return cd_;
}

int ConvertUcs2ToUtf8(StringConverter &converter, const std::uint8_t *input, std::size_t inputLength, char *output,
                      std::size_t capacity, std::size_t &written) {
    written = 0;
    const iconv_t cd = converter.Acquire();
    if (cd == kNoConverter) return -1;
    if (inputLength == 0) return 0;
    // iconv's input pointer is not const for historical reasons; it never
    // writes through it.
    char *in = const_cast<char *>(reinterpret_cast<const char *>(input));
    std::size_t inLeft = inputLength;
    char *out = output;
    std::size_t outLeft = capacity;
    // Stopping early (no room, unpaired surrogate, cut-off pair) is not a
    // failure: what was converted up to there is the text.
    iconv(cd, &in, &inLeft, &out, &outLeft);
    written = capacity - outLeft;
    return 0;
}

ConverterOpener SetConverterOpener(ConverterOpener opener) {
    ConverterOpener previous = g_opener;
    g_opener = opener ? opener : iconv_open;
    return previous;
}

}  // namespace itdb

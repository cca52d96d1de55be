/*
 * Copies text to the output one character at a time, putting a printable escape in place of what a
 * terminal could act on or not decode. SequenceAt judges each byte from 0x80 up, and its length
 * says how far to step.
 */
#include "terminal_text.h"

#include <cstdio>

namespace itdb2m3u {
namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF
// or cut short).
std::size_t SequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    // Only the second byte's range depends on the lead: E0 80 would be overlong, ED A0 a
    // surrogate, F0 80 overlong and F4 90 past U+10FFFF. Later bytes take the full 80 to BF.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

void Escape(std::string &out, const char *form, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, value);
    out += escaped;
}

}  // namespace

std::string ForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7F) {
            Escape(out, "\\x%02x", lead);
            ++i;
        } else if (lead < 0x80) {
            out += text[i++];
        } else if (const std::size_t length = SequenceAt(text, i); length == 0) {
            // Only the one bad byte is passed, so what follows is judged afresh: C3 41 gives
            // "\xc3A", and the A is not lost.
            Escape(out, "\\x%02x", lead);
            ++i;
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // After a lead of C2 the code point equals the second byte: C2 9B is U+009B. That byte
            // is there to read, since SequenceAt found a whole sequence.
            Escape(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace itdb2m3u

// Names compared as case-insensitive disks compare them (exFAT and NTFS
// through their upcase tables, FAT as the other systems see it, macOS):
// each character by its Unicode simple case folding, so that "Été" and
// "été" are one name while "Straße" and "STRASSE" stay two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace itdb {

// What c folds to; c itself when it has no simple case folding.
char32_t SimpleCaseFold(char32_t c);

// Appends text to out (a string of char: push_back and +=) with every
// character folded. Bytes that are no UTF-8 character are kept as they
// are, so any name folds, and two names fold alike only when they are
// alike but for case. Linear in the text.
template <typename String>
void AppendCaseFolded(std::string_view text, String &out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead + ('a' - 'A')) : text[i]);
            ++i;
            continue;
        }
        // A well-formed sequence only: no overlong form, no surrogate,
        // nothing past U+10FFFF.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        char32_t c = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
        bool whole = length != 0 && lead <= 0xF4 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        whole = whole && !(length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
                !(length == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!whole) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += length;
        const char32_t f = SimpleCaseFold(c);
        if (f < 0x80) {
            out.push_back(static_cast<char>(f));  // the Kelvin sign's k, the long s's s
            continue;
        }
        if (f < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (f >> 6)));
        } else if (f < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (f >> 12)));
            out.push_back(static_cast<char>(0x80 | ((f >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (f >> 18)));
            out.push_back(static_cast<char>(0x80 | ((f >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((f >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (f & 0x3F)));
    }
}

}  // namespace itdb

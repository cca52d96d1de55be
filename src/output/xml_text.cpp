#include "output/xml_text.h"

#include <cerrno>
#include <ctime>

#include "output/history_text.h"
#include "output/put_text.h"

namespace itdb {
namespace {

// The length of the well-formed UTF-8 character at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is
// none, and its code point.
std::size_t CharacterAt(std::string_view text, std::size_t i, char32_t &code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// XML 1.0's Char production, less what CharacterAt refuses already.
constexpr bool XmlHolds(char32_t code) {
    return code >= 0x20 ? code != 0xFFFE && code != 0xFFFF : code == '\t' || code == '\n' || code == '\r';
}

constexpr bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

char *PutXmlText(char *out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = CharacterAt(text, i, code);
        if (length == 0) {
            ++i;  // a byte of no character: left out
            continue;
        }
        if (XmlHolds(code)) {
            switch (code) {
                case '&': out = Put(out, "&amp;"); break;
                case '<': out = Put(out, "&lt;"); break;
                case '>': out = Put(out, "&gt;"); break;
                case '\r': out = Put(out, "&#13;"); break;
                default: out = Put(out, text.substr(i, length));
            }
        }
        i += length;
    }
    return out;
}

char *PutPercentEncoded(char *out, std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (Unreserved(byte) || c == '/') {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = kHex[byte >> 4];
            *out++ = kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::int64_t> PlayerTimeAsUtc(std::uint32_t playerTime) {
    if (playerTime == 0) return std::nullopt;
    // The wall clock's fields, read as if they were UTC, then taken as the
    // machine's local time; the C library knows the zone's rules, summer
    // time included (an hour that a change skips or repeats is resolved
    // as it resolves it).
    const std::time_t wall = static_cast<std::time_t>(WallClockCount(playerTime));
    std::tm fields{};
    if (!gmtime_r(&wall, &fields)) return std::nullopt;
    fields.tm_isdst = -1;
    errno = 0;
    const std::time_t utc = std::mktime(&fields);
    if (utc == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return static_cast<std::int64_t>(utc);
}

char *PutUtcDate(char *out, std::int64_t utc) {
    out = PutCalendarTime(out, utc);
    *out++ = 'Z';
    return out;
}

}  // namespace itdb

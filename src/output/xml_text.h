// The pieces of text the library XML is written in: a text as XML
// character data, a path as a file URL, a time of the player's clock as a
// UTC date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace itdb {

// The most bytes PutXmlText writes for a text of size bytes ("&amp;" and
// "&#13;" are five).
constexpr std::size_t XmlTextRoom(std::size_t size) { return 5 * size; }

// text as XML 1.0 character data: '&', '<', '>' as references, CR as one
// (a reader would turn it into a line feed), every character XML 1.0
// cannot hold (the control characters other than tab, LF and CR, U+FFFE
// and U+FFFF) and every byte that is not part of well-formed UTF-8 left
// out. Returns the end.
char *PutXmlText(char *out, std::string_view text);

// The most bytes "file://" and a path of size bytes take in a URL.
constexpr std::size_t FileUrlRoom(std::size_t size) { return 7 + 3 * size; }

// A path as a file URL's (after "file://"): each byte but the unreserved
// ones of RFC 3986 (letters, digits, '-', '.', '_', '~') and the '/'
// between its segments percent-encoded, in upper-case hex. Returns the end.
char *PutPercentEncoded(char *out, std::string_view path);

// A time of the player's clock (seconds from 1904 of its wall clock, no
// zone) as seconds from 1970 UTC: the wall clock taken as the machine's
// local time (TZ, as the C library reads it). None for 0, which is no
// time, or where the C library cannot convert it.
std::optional<std::int64_t> PlayerTimeAsUtc(std::uint32_t playerTime);

// "YYYY-MM-DDTHH:MM:SSZ" is this long.
inline constexpr std::size_t kUtcDateSize = 20;

// Writes seconds from 1970 UTC as "YYYY-MM-DDTHH:MM:SSZ"; returns the end.
char *PutUtcDate(char *out, std::int64_t utc);

}  // namespace itdb

// The pieces of text the listening history is written in: the player's
// clock as a count and as a date, and a database text as a field of the
// scrobbler log, of CSV and of JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace itdb {

// The player's clock counts seconds from 1904-01-01 00:00 of its own wall
// clock; this many seconds lie between then and 1970-01-01 00:00.
inline constexpr std::int64_t kSeconds1904To1970 = 2'082'844'800;

// A time of the player's clock as a count of seconds from 1970 of the same
// wall clock: no zone is known, so none is applied.
constexpr std::int64_t WallClockCount(std::int64_t playerTime) { return playerTime - kSeconds1904To1970; }

// "YYYY-MM-DDTHH:MM:SS" is this long.
inline constexpr std::size_t kWallClockSize = 19;

// Writes a time of the player's clock as "YYYY-MM-DDTHH:MM:SS" of its wall
// clock; returns the end.
char *PutWallClock(char *out, std::uint32_t playerTime);

// Writes seconds from 1970-01-01 00:00 (of whichever clock; from 1000 to
// 9999) as "YYYY-MM-DDTHH:MM:SS"; returns the end.
char *PutCalendarTime(char *out, std::int64_t count);

// The most bytes each of the following writes for a text of size bytes.
constexpr std::size_t LogFieldRoom(std::size_t size) { return size; }
constexpr std::size_t CsvFieldRoom(std::size_t size) { return 2 + 2 * size; }
constexpr std::size_t JsonStringRoom(std::size_t size) { return 2 + 6 * size; }

// A field of the scrobbler log: tabs, CR and LF as spaces, so that no
// value adds a field or a line.
char *PutLogField(char *out, std::string_view text);

// A CSV field: as it is, or in quotes with its quotes doubled when it holds
// a comma, a quote, a CR or a LF.
char *PutCsvField(char *out, std::string_view text);

// A JSON string, in quotes: quote, backslash and every control character
// escaped, every other byte as it is.
char *PutJsonString(char *out, std::string_view text);

}  // namespace itdb

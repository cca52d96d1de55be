/*
 * Composes text straight into memory the caller has already reserved. Each writer starts at out,
 * checks no bounds, adds no terminating null and returns the end, so calls chain. A player time is
 * shifted to a count from 1970, split into days and seconds, and DateOf turns the days into a
 * date.
 */
#include "output/history_text.h"

namespace itdb {
namespace {

// value must be below 100: 100 would put ':' in the tens place.
char *PutTwoDigits(char *out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian), by
// eras of 400 years, which repeat exactly.
struct Date {
    std::int64_t year;
    unsigned month, day;
};

Date DateOf(std::int64_t days) {
    days += 719'468;  // from 0000-03-01, so that a leap day ends its year
    // Rounds down for negative days too: -1 gives era -1 and dayOfEra 146096, not era 0.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    // Leap days come out before the division: dayOfEra 1460 is a 29 February, and (1460 - 1) / 365
    // keeps it in year 3.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March, months repeat in runs of 153 days per five. Day 0 of 1970 has dayOfYear 306, so
    // shiftedMonth 10, day 1, month 1.
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February close a year begun in March, hence the 1: 369 + 4 * 400 + 1 = 1970.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool NeedsQuotes(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

}  // namespace

// The count is widened to 64 bits before the subtraction, so times before 1970 turn negative
// instead of wrapping.
char *PutWallClock(char *out, std::uint32_t playerTime) { return PutCalendarTime(out, WallClockCount(playerTime)); }

char *PutCalendarTime(char *out, std::int64_t count) {
    // Floor division: the times before 1970 count down to earlier days.
    const std::int64_t days = (count >= 0 ? count : count - 86'399) / 86'400;
    // Stays within 0 to 86399: count -1 is day -1, second 86399, or 1969-12-31T23:59:59.
    const auto second = static_cast<unsigned>(count - days * 86'400);
    const Date date = DateOf(days);
    // The player's clock reaches from 1904 to 2040, a zone a day either
    // way: four digits.
    const auto year = static_cast<unsigned>(date.year);
    out = PutTwoDigits(out, year / 100);
    out = PutTwoDigits(out, year % 100);
    *out++ = '-';
    out = PutTwoDigits(out, date.month);
    *out++ = '-';
    out = PutTwoDigits(out, date.day);
    *out++ = 'T';
    out = PutTwoDigits(out, second / 3600);
    *out++ = ':';
    out = PutTwoDigits(out, second / 60 % 60);
    *out++ = ':';
    return PutTwoDigits(out, second % 60);
}

char *PutLogField(char *out, std::string_view text) {
    for (const char c : text) *out++ = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

char *PutCsvField(char *out, std::string_view text) {
    bool quoted = false;
    // The whole text is scanned first, because the opening quote must precede it.
    for (const char c : text) quoted |= NeedsQuotes(c);
    if (!quoted) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    *out++ = '"';
    for (const char c : text) {
        if (c == '"') *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

char *PutJsonString(char *out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '"';
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes above 0x7F would compare below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\') {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"': *out++ = '"'; break;
            case '\\': *out++ = '\\'; break;
            case '\b': *out++ = 'b'; break;
            case '\f': *out++ = 'f'; break;
            case '\n': *out++ = 'n'; break;
            case '\r': *out++ = 'r'; break;
            case '\t': *out++ = 't'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[byte >> 4];
                *out++ = kHex[byte & 0xF];
        }
    }
    *out++ = '"';
    return out;
}

}  // namespace itdb

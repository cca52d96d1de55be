// Strict readers of the listening history's formats, written apart from
// the library's writers, for tests that read its output back: RFC 4180
// CSV, JSON (one value per line for JSON Lines) and the scrobbler log.
// Each refuses what a strict reader of its format would, with the reason.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace itdb::test {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// RFC 4180 records, each line ended by "\n"; every record must have as
// many fields as the first. Fails on a stray quote, a CR outside quotes, an
// unended quote or line, a byte-order mark or text that is not UTF-8.
struct CsvResult {
    std::vector<std::vector<std::string>> records;
    std::string error;  // empty when read
};
CsvResult ReadCsv(std::string_view text);

// A JSON value: null, true/false, a number (its text, checked against the
// grammar), a string, an array or an object (keys in their order).
struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;
struct JsonNumber {
    std::string text;
};
struct JsonValue {
    std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> value;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    // The number's text, the string, the object; throws when it is not one.
    const std::string &Number() const { return std::get<JsonNumber>(value).text; }
    const std::string &String() const { return std::get<std::string>(value); }
    const JsonObject &Object() const { return std::get<JsonObject>(value); }
};

// One JSON value filling the whole text (blanks around it allowed).
struct JsonResult {
    JsonValue value;
    std::string error;
};
JsonResult ReadJson(std::string_view text);

// JSON Lines: one value per line, each line ended by "\n".
struct JsonLinesResult {
    std::vector<JsonValue> values;
    std::string error;
};
JsonLinesResult ReadJsonLines(std::string_view text);

// The scrobbler log: the three header lines, then lines of exactly eight
// tab-separated fields (artist, album, title, track number, seconds, L or
// S, the time as a count, the id), each ended by "\n".
struct ScrobblerLogResult {
    std::string client;                           // what follows "#CLIENT/"
    std::vector<std::vector<std::string>> plays;  // the eight fields of each line
    std::string error;
};
ScrobblerLogResult ReadScrobblerLog(std::string_view text);

}  // namespace itdb::test

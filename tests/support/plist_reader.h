// A strict reader of XML property lists (the library XML), written apart
// from the library's writer: the XML declaration, the DOCTYPE, one plist
// element of version 1.0, and values of dict, array, string, integer,
// date, true and false only. It refuses what a strict XML 1.0 reader
// would: text that is not UTF-8, characters XML cannot hold (raw or as
// references), a raw '<' or '&', an unknown entity, an element left open,
// a duplicate key in a dict, an integer or a date out of its form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace itdb::test {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::vector<std::pair<std::string, PlistValue>>;  // keys in their order
struct PlistInteger {
    std::int64_t value;
};
struct PlistDate {
    std::string text;  // YYYY-MM-DDTHH:MM:SSZ
};
struct PlistValue {
    std::variant<bool, PlistInteger, std::string, PlistDate, PlistArray, PlistDict> value;

    // Each throws std::bad_variant_access when the value is of another type.
    bool Bool() const { return std::get<bool>(value); }
    std::int64_t Integer() const { return std::get<PlistInteger>(value).value; }
    const std::string &String() const { return std::get<std::string>(value); }
    const std::string &Date() const { return std::get<PlistDate>(value).text; }
    const PlistArray &Array() const { return std::get<PlistArray>(value); }
    const PlistDict &Dict() const { return std::get<PlistDict>(value); }
    // The value of key in a dict; null when the dict has none.
    const PlistValue *Find(std::string_view key) const;
};

struct PlistResult {
    PlistValue value;
    std::string error;  // empty when read
};
PlistResult ReadPlist(std::string_view text);

}  // namespace itdb::test

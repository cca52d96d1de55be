/*
 * Reads text back byte by byte and stops at the first breach of its format, handing back either
 * the values or a reason. Every public reader here rests on IsUtf8, so the parsing code can copy
 * bytes above 0x7F without looking at them. JSON goes through a recursive parser whose methods
 * share one position and one error. JSON Lines and the scrobbler log are first cut into lines by
 * SplitLines, which refuses a last line without its newline.
 */
#include "support/strict_readers.h"

#include <cstdint>

namespace itdb::test {

// Decodes each sequence to its code point, because overlong forms, surrogates and values past
// 0x10FFFF show only in the decoded number.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            // What is left is a continuation byte (0x80 to 0xBF) or 0xF8 and up, neither of which
            // can begin a sequence.
            return false;
        }
        // A sequence cut off by the end of the text is refused here, which also keeps text[i + k]
        // below in range.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Indexed by sequence length, the smallest code that needs that many bytes. C0 AF decodes
        // to 0x2F, below the 0x80 for two bytes, so it is refused as overlong.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The outer loop takes one record per turn, the inner one a field and the separator after it.
// Empty text gives no records and no error, while a blank line is a record of one empty field.
CsvResult ReadCsv(std::string_view text) {
    CsvResult r;
    if (!IsUtf8(text)) return {{}, "not UTF-8"};
    // A byte-order mark is valid UTF-8, so IsUtf8 lets it through and it needs a test of its own.
    if (text.starts_with("\xEF\xBB\xBF")) return {{}, "byte-order mark"};
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= text.size()) return {{}, "unended quote"};
                    if (text[i] == '"') {
                        // A doubled quote stands for one quote and the field goes on; a single one
                        // closes it. The input "a""b" gives a"b.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
                // After the closing quote only a separator or the end of the text may follow, so a
                // CR before the newline fails here too.
                if (i < text.size() && text[i] != ',' && text[i] != '\n') return {{}, "text after a closing quote"};
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n') {
                    if (text[i] == '"') return {{}, "quote in an unquoted field"};
                    if (text[i] == '\r') return {{}, "CR outside quotes"};
                    field += text[i++];
                }
            }
            record.push_back(std::move(field));
            // Text ending straight after a comma also arrives here, with an empty last field, and
            // is refused like any other line without a newline.
            if (i >= text.size()) return {{}, "last line not ended"};
            // A comma is stepped over as well and leads to another field, so "a," and a newline
            // make two fields, the second empty.
            if (text[i++] == '\n') break;
        }
        // The first record sets the width for the rest. The current one is not stored yet, hence
        // the + 1 for its number counted from 1.
        if (!r.records.empty() && record.size() != r.records.front().size())
            return {{},
                    "record " + std::to_string(r.records.size() + 1) + " has " + std::to_string(record.size()) +
                        " fields, not " + std::to_string(r.records.front().size())};
        r.records.push_back(std::move(record));
    }
    return r;
}

namespace {

// Recursive descent over text_. Each parsing method starts at at_, moves it past what it accepted,
// and returns false once Fail has set error_; callers pass the false straight up, so nothing is
// parsed after a failure. The text must outlive the parser, which holds only a view.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    JsonResult Whole() {
        JsonResult r;
        Blanks();
        if (!Value(r.value)) return {{}, error_};
        Blanks();
        // Value stops where its value ends, so leftovers such as the x in "nullx" are caught only
        // here.
        if (at_ != text_.size()) return {{}, "text after the value at " + std::to_string(at_)};
        return r;
    }

private:
    // Keeps the first reason, which is the innermost one, when a caller also calls Fail on the way
    // out. It returns false so that callers can write return Fail(...). The position is wherever
    // at_ stands, in places already one past the offending character.
    bool Fail(const std::string &why) {
        if (error_.empty()) error_ = why + " at " + std::to_string(at_);
        return false;
    }
    void Blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Literal(std::string_view word) {
        // substr shortens the piece at the end of the text, so a cut-off word such as "tru"
        // compares unequal instead of reading past the end.
        if (text_.substr(at_, word.size()) != word) return Fail("unknown literal");
        at_ += word.size();
        return true;
    }
    bool Value(JsonValue &v) {
        // Arrays and objects come back through here for each item, so this bounds the recursion:
        // 64 nested values are read, the 65th fails. The count is not restored on that failure,
        // which does no harm as the whole parse ends.
        if (++depth_ > 64) return Fail("too deep");
        const bool ok = ValueInside(v);
        --depth_;
        return ok;
    }
    bool ValueInside(JsonValue &v) {
        if (at_ >= text_.size()) return Fail("no value");
        switch (text_[at_]) {
            case 'n': v.value = nullptr; return Literal("null");
            case 't': v.value = true; return Literal("true");
            case 'f': v.value = false; return Literal("false");
            case '"': {
                std::string s;
                if (!String(s)) return false;
                v.value = std::move(s);
                return true;
            }
            case '[': return Array(v);
            case '{': return Object(v);
            // Anything else is tried as a number, so a stray character is reported as "digit
            // expected".
            default: return Number(v);
        }
    }
    bool Digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start || Fail("digit expected");
    }
    bool Number(JsonValue &v) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        // A leading zero must stand alone before any fraction or exponent: 0.5 and -0 pass, 01
        // does not.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') return Fail("leading zero");
        } else if (!Digits()) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            // At least one digit is required after the point, as after the exponent's sign, so
            // "1." and "1e+" fail.
            if (!Digits()) return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!Digits()) return false;
        }
        // The number stays as written, so 1.0 and 1 remain distinct and long integers lose no
        // digits to rounding.
        v.value = JsonNumber{std::string(text_.substr(start, at_ - start))};
        return true;
    }
    bool Hex4(std::uint32_t &unit) {
        // Checked once for all four digits, which lets the loop read without a bound of its own.
        if (at_ + 4 > text_.size()) return Fail("short \\u escape");
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return Fail("bad hex digit");
        }
        return true;
    }
    // Encodes a code point in the fewest bytes: 0xE9 becomes C3 A9. String has already refused
    // lone surrogates and joined pairs, so the result stays valid UTF-8.
    static void PutUtf8(std::string &s, std::uint32_t code) {
        if (code < 0x80) {
            s += static_cast<char>(code);
        } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (code >> 18));
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool String(std::string &s) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return Fail("unended string");
            const char c = text_[at_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and up would be negative and
            // pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("raw control character in a string");
            if (c != '\\') {
                s += c;
                continue;
            }
            if (at_ >= text_.size()) return Fail("unended escape");
            switch (text_[at_++]) {
                case '"': s += '"'; break;
                case '\\': s += '\\'; break;
                case '/': s += '/'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!Hex4(unit)) return false;
                    // A low half is legal only straight after a high one, where the code below
                    // consumes it, so one met here has no partner.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("lone low surrogate");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (text_.substr(at_, 2) != "\\u" || (at_ += 2, !Hex4(low)) || low < 0xDC00 || low > 0xDFFF)
                            return Fail("lone high surrogate");
                        // Each half carries ten bits above 0x10000. For D83D DE00 that is 0x10000
                        // + 0xF400 + 0x200 = 0x1F600.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(s, unit);
                    break;
                }
                default: return Fail("unknown escape");
            }
        }
    }
    bool Array(JsonValue &v) {
        ++at_;
        JsonArray items;
        Blanks();
        // The empty array is settled before the loop, so that inside it a value must follow every
        // comma; "[1,]" therefore fails.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            v.value = std::move(items);
            return true;
        }
        for (;;) {
            Blanks();
            JsonValue item;
            if (!Value(item)) return false;
            items.push_back(std::move(item));
            Blanks();
            if (at_ >= text_.size()) return Fail("unended array");
            const char c = text_[at_++];
            if (c == ']') break;
            if (c != ',') return Fail("',' or ']' expected");
        }
        v.value = std::move(items);
        return true;
    }
    bool Object(JsonValue &v) {
        ++at_;
        JsonObject members;
        Blanks();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            v.value = std::move(members);
            return true;
        }
        for (;;) {
            Blanks();
            // This also refuses a trailing comma, since "}" is not the start of a key.
            if (at_ >= text_.size() || text_[at_] != '"') return Fail("key expected");
            std::string key;
            if (!String(key)) return false;
            for (const auto &member : members)
                if (member.first == key) return Fail("duplicate key " + key);
            Blanks();
            if (at_ >= text_.size() || text_[at_++] != ':') return Fail("':' expected");
            Blanks();
            JsonValue value;
            if (!Value(value)) return false;
            members.emplace_back(std::move(key), std::move(value));
            Blanks();
            if (at_ >= text_.size()) return Fail("unended object");
            const char c = text_[at_++];
            if (c == '}') break;
            if (c != ',') return Fail("',' or '}' expected");
        }
        v.value = std::move(members);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    std::string error_;
};

// text cut into lines, each of which must end with "\n".
bool SplitLines(std::string_view text, std::vector<std::string_view> &lines, std::string &error) {
    // The pieces are views into the caller's text and exclude the newline. Empty text gives no
    // lines and succeeds.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "last line not ended";
            return false;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return true;
}

// Decimal digits without leading zeros: "0" passes, "07" and an empty field do not. With
// signedCount one minus may come first, but not alone.
bool IsCount(std::string_view field, bool signedCount) {
    if (signedCount && field.starts_with('-')) field.remove_prefix(1);
    if (field.empty() || (field.size() > 1 && field[0] == '0')) return false;
    for (const char c : field)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

JsonResult ReadJson(std::string_view text) {
    if (!IsUtf8(text)) return {{}, "not UTF-8"};
    return JsonParser(text).Whole();
}

// A blank line is an error, as ReadJson finds no value in it. Any failure drops the values already
// read and names the line, counted from 1.
JsonLinesResult ReadJsonLines(std::string_view text) {
    JsonLinesResult r;
    std::vector<std::string_view> lines;
    if (!SplitLines(text, lines, r.error)) return r;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        JsonResult line = ReadJson(lines[n]);
        if (!line.error.empty()) return {{}, "line " + std::to_string(n + 1) + ": " + line.error};
        r.values.push_back(std::move(line.value));
    }
    return r;
}

ScrobblerLogResult ReadScrobblerLog(std::string_view text) {
    ScrobblerLogResult r;
    if (!IsUtf8(text)) return {{}, {}, "not UTF-8"};
    std::vector<std::string_view> lines;
    if (!SplitLines(text, lines, r.error)) return r;
    if (lines.size() < 3 || lines[0] != "#AUDIOSCROBBLER/1.1" || !lines[1].starts_with("#TZ/") ||
        !lines[2].starts_with("#CLIENT/"))
        return {{}, {}, "not the three header lines"};
    if (lines[1] != "#TZ/UNKNOWN" && lines[1] != "#TZ/UTC") return {{}, {}, "unknown time zone line"};
    // 8 is the length of "#CLIENT/", checked above; nothing after it leaves client empty.
    r.client = std::string(lines[2].substr(8));
    for (std::size_t n = 3; n < lines.size(); ++n) {
        std::vector<std::string> fields;
        std::string_view line = lines[n];
        for (;;) {
            const std::size_t tab = line.find('\t');
            // Without a further tab, substr runs to the end of the line, giving the last field.
            // Empty fields are kept, so seven tabs always make eight fields.
            fields.emplace_back(line.substr(0, tab));
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        const std::string where = "line " + std::to_string(n + 1) + ": ";
        if (fields.size() != 8) return {{}, {}, where + std::to_string(fields.size()) + " fields, not 8"};
        // SplitLines leaves the CR of a CRLF ending in the last field, so such a line is refused
        // here.
        for (const std::string &field : fields)
            if (field.find('\r') != std::string::npos) return {{}, {}, where + "CR in a field"};
        // Album, track number and id may be empty; the other fields may not.
        if (fields[0].empty() || fields[2].empty()) return {{}, {}, where + "no artist or no title"};
        if (!fields[3].empty() && !IsCount(fields[3], false)) return {{}, {}, where + "track number not a number"};
        if (!IsCount(fields[4], false)) return {{}, {}, where + "length not a number"};
        if (fields[5] != "L" && fields[5] != "S") return {{}, {}, where + "rating neither L nor S"};
        // Only the time may be negative.
        if (!IsCount(fields[6], true)) return {{}, {}, where + "time not a number"};
        r.plays.push_back(std::move(fields));
    }
    return r;
}

}  // namespace itdb::test

/*
 * Parses an XML property list by recursive descent, moving one byte offset forward through the
 * text. ReadPlist first checks the text as UTF-8, then runs a Parser; a mismatch throws Refused
 * with the offset, which becomes the result's error. Value picks the type by the opening tag, and
 * Dict and Array call it again for what they hold. Element gathers the character data of the
 * leaves, and Integer and Date then check its form.
 */
#include "support/plist_reader.h"

#include <cstdlib>
#include <stdexcept>

#include "support/strict_readers.h"

namespace itdb::test {
namespace {

// A type of its own, so that ReadPlist catches only the parser's refusals and lets others, such as
// std::bad_alloc, through.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// XML 1.0's Char production.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    PlistValue Document() {
        Expect("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        Blanks();
        Expect(
            "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
        Blanks();
        Expect("<plist version=\"1.0\">");
        Blanks();
        PlistValue value = Value();
        Blanks();
        Expect("</plist>");
        Blanks();
        if (at_ != text_.size()) Fail("text after the plist");
        return value;
    }

private:
    // The offset is where reading stands: for a bad integer or date, and for a repeated key, that
    // is just past its closing tag.
    [[noreturn]] void Fail(const std::string &why) const { throw Refused(why + " at byte " + std::to_string(at_)); }
    // substr cuts the count at the end of the text, so a shorter rest compares unequal and needs
    // no bounds check.
    bool Next(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
    void Expect(std::string_view s) {
        if (!Next(s)) Fail("expected " + std::string(s));
        at_ += s.size();
    }
    // A CR is not a blank here, so a file with CRLF line ends is refused.
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) ++at_;
    }

    PlistValue Value() {
        if (Next("<dict>")) return Dict();
        if (Next("<dict/>")) return At("<dict/>", PlistValue{PlistDict{}});
        if (Next("<array>")) return Array();
        if (Next("<array/>")) return At("<array/>", PlistValue{PlistArray{}});
        if (Next("<true/>")) return At("<true/>", PlistValue{true});
        if (Next("<false/>")) return At("<false/>", PlistValue{false});
        if (Next("<string>")) return PlistValue{Element("string")};
        if (Next("<integer>")) return PlistValue{Integer(Element("integer"))};
        if (Next("<date>")) return PlistValue{Date(Element("date"))};
        Fail("expected a value");
    }
    PlistValue At(std::string_view tag, PlistValue value) {
        at_ += tag.size();
        return value;
    }

    PlistValue Dict() {
        Expect("<dict>");
        PlistDict dict;
        // A dict left open ends the loop too: at the end of the text no "<key>" follows and Fail
        // throws.
        for (Blanks(); !Next("</dict>"); Blanks()) {
            if (!Next("<key>")) Fail("expected a key");
            std::string key = Element("key");
            // Keys are compared with their references resolved, so "a&amp;b" and "a&#38;b" are the
            // same key.
            for (const auto &entry : dict)
                if (entry.first == key) Fail("key '" + key + "' twice");
            Blanks();
            // std::move is only a cast here; Value() has run before emplace_back takes the key's
            // contents.
            dict.emplace_back(std::move(key), Value());
        }
        Expect("</dict>");
        return PlistValue{std::move(dict)};
    }

    PlistValue Array() {
        Expect("<array>");
        PlistArray array;
        for (Blanks(); !Next("</array>"); Blanks()) array.push_back(Value());
        Expect("</array>");
        return PlistValue{std::move(array)};
    }

    // <name>character data</name>, the data with its references resolved.
    std::string Element(const std::string &name) {
        Expect("<" + name + ">");
        std::string out;
        while (!Next("</" + name + ">")) {
            if (at_ >= text_.size()) Fail("<" + name + "> left open");
            const char c = text_[at_];
            if (c == '<') Fail("a raw '<' in <" + name + ">");
            // What a reference yields skips the checks below, so "&lt;" gives '<' and "&#13;" a
            // CR, both refused when raw.
            if (c == '&') {
                out += Reference();
                continue;
            }
            if (Next("]]>")) Fail("']]>' in character data");
            const std::size_t length = CharacterLength();
            if (c == '\r') Fail("a raw CR, which a reader turns into a line feed");
            out.append(text_.substr(at_, length));
            at_ += length;
        }
        Expect("</" + name + ">");
        return out;
    }

    // The well-formed UTF-8 character at at_ that XML can hold: its length.
    std::size_t CharacterLength() {
        // Grows the slice until IsUtf8 accepts it: a lead byte alone is not well-formed, so the
        // first accepted length is the whole character.
        for (std::size_t length = 1; length <= 4 && at_ + length <= text_.size(); ++length) {
            const std::string_view one = text_.substr(at_, length);
            if (!IsUtf8(one)) continue;
            std::uint32_t c = static_cast<unsigned char>(one[0]);
            if (length > 1) {
                // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
                // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
                c &= 0x3Fu >> (length - 1);
                for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(one[k]) & 0x3F);
            }
            if (!IsXmlChar(c)) Fail("a character XML cannot hold");
            return length;
        }
        Fail("a byte that is not UTF-8");
    }

    std::string Reference() {
        const std::size_t end = text_.find(';', at_);
        if (end == std::string_view::npos) Fail("a reference without ';'");
        const std::string_view name = text_.substr(at_ + 1, end - at_ - 1);
        std::string out;
        if (name == "amp")
            out = "&";
        else if (name == "lt")
            out = "<";
        else if (name == "gt")
            out = ">";
        else if (name == "quot")
            out = "\"";
        else if (name == "apos")
            out = "'";
        else if (name.size() > 1 && name[0] == '#') {
            // Only a small x marks hex; in "&#X41;" the X stays among the digits and is refused.
            const bool hex = name[1] == 'x';
            const std::string digits(name.substr(hex ? 2 : 1));
            // Checked first because strtoul would also take a sign, leading blanks or a second
            // "0x".
            if (digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                Fail("a malformed character reference");
            const unsigned long c = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            // Compared before narrowing to 32 bits. Digits too many for unsigned long come back as
            // its maximum and fail here as well.
            if (c > 0x10FFFF || !IsXmlChar(static_cast<std::uint32_t>(c))) Fail("a reference to no XML character");
            out = Utf8Of(static_cast<std::uint32_t>(c));
        } else {
            Fail("an unknown entity &" + std::string(name) + ";");
        }
        at_ = end + 1;
        return out;
    }

    // Expects a c that passed IsXmlChar. 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29,
    // so C3 A9.
    static std::string Utf8Of(std::uint32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    }

    PlistInteger Integer(const std::string &text) {
        // The count without the minus sign: a lone "-" has none and is refused. A '+' or a blank
        // is counted but fails the digit search.
        const std::size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
        if (digits == 0 || digits > 19 ||
            text.find_first_not_of("0123456789", text.size() - digits) != std::string::npos)
            Fail("an integer '" + text + "'");
        return {std::strtoll(text.c_str(), nullptr, 10)};
    }

    PlistDate Date(const std::string &text) {
        // YYYY-MM-DDTHH:MM:SSZ, each field in its range.
        static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
        bool ok = text.size() == kForm.size();
        for (std::size_t i = 0; ok && i < kForm.size(); ++i)
            ok = kForm[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kForm[i];
        const auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
        // ok comes first because std::stoi throws where it finds no digits. Hours, minutes and
        // seconds need no lower bound, as two digits are never negative.
        ok = ok && field(5, 2) >= 1 && field(5, 2) <= 12 && field(8, 2) >= 1 && field(8, 2) <= 31 &&
             field(11, 2) <= 23 && field(14, 2) <= 59 && field(17, 2) <= 59;
        if (!ok) Fail("a date '" + text + "'");
        return {text};
    }

    std::string_view text_;
    // Never passes text_.size(), which Next relies on: substr throws beyond it.
    std::size_t at_ = 0;
};

}  // namespace

// The pointer leads into this value's own dict, so it lasts no longer than that.
const PlistValue *PlistValue::Find(std::string_view key) const {
    for (const auto &entry : Dict())
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// After a refusal value is still its default, a false bool, so look at error before using it.
PlistResult ReadPlist(std::string_view text) {
    PlistResult result;
    if (!IsUtf8(text)) {
        result.error = "not UTF-8";
        return result;
    }
    try {
        result.value = Parser(text).Document();
    } catch (const Refused &refused) {
        result.error = refused.what();
    }
    return result;
}

}  // namespace itdb::test

// What the CLI shows of a text from the database or the file system: its
// control characters escaped, everything else as it is.
#include <gtest/gtest.h>

#include <string>

#include "terminal_text.h"

namespace itdb2m3u {
namespace {

TEST(TerminalText, ControlCharactersAreEscapedAndUtf8Stays) {
    const struct {
        const char *name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"Plain", "Night Drive.mp3", "Night Drive.mp3"},
        {"Escape", "Red\x1b[31mTitle", "Red\\x1b[31mTitle"},
        {"BellAndCarriageReturn", "a\a\rb", "a\\x07\\x0db"},
        {"LineFeedAndTab", "a\nb\tc", "a\\x0ab\\x09c"},
        {"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        // C1 as its code point; U+00A0, just past it, stays.
        {"C1",
         "a\xc2\x9b"
         "b\xc2\x80\xc2\x9f\xc2\xa0",
         "a\\u009bb\\u0080\\u009f\xc2\xa0"},
        {"MultiByte", "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5"},
        // A raw 0x9b is CSI to a terminal in 8-bit mode: invalid UTF-8 is
        // shown byte by byte.
        {"StrayBytes",
         "a\x9b\xff"
         "b",
         "a\\x9b\\xffb"},
        {"CutSequence", "a\xe2\x80", "a\\xe2\\x80"},
        {"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"Empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ForTerminal(c.text), c.shown);
    }
}

}  // namespace
}  // namespace itdb2m3u

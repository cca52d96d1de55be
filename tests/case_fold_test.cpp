// Names folded as case-insensitive disks fold them: every character by its
// Unicode simple case folding, bytes that are no character kept.
#include "file_system/case_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace itdb::test {
namespace {

// Starts from an empty string because AppendCaseFolded adds to the end of its output argument.
std::string Folded(const std::string &text) {
    std::string out;
    AppendCaseFolded(text, out);
    return out;
}

// Rows compare whole byte strings, so a change of length counts: C8 BA (U+023A) becomes the three
// bytes E2 B1 A5. In the row of malformed bytes, the A and Z at the ends must still fold, which
// shows that scanning resumes after bad input. Literals are split before a letter such as A
// because a hex escape would otherwise take it as another digit.
TEST(CaseFold, EachCharacterByItsSimpleFolding) {
    const struct {
        const char *why;
        std::string text;
        std::string folded;
    } cases[] = {
        {"ASCII", "Rock ABC xyz 09 [@`{", "rock abc xyz 09 [@`{"},
        {"Latin-1",
         "\xC3\x89T\xC3\x89 \xC3\x87"
         "A \xC3\x98",
         "\xC3\xA9t\xC3\xA9 \xC3\xA7"
         "a \xC3\xB8"},
        {"Greek final and capital sigma fold alike", "\xCF\x82\xCE\xA3\xCF\x83", "\xCF\x83\xCF\x83\xCF\x83"},
        {"the capital sharp s folds to sharp s; sharp s stays (no full folding)", "\xE1\xBA\x9E\xC3\x9F",
         "\xC3\x9F\xC3\x9F"},
        {"the Kelvin sign and the long s fold to ASCII", "\xE2\x84\xAA\xC5\xBF", "ks"},
        {"a 2-byte letter that folds to a 3-byte one", "\xC8\xBA", "\xE2\xB1\xA5"},
        {"Cyrillic", "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},
        {"a 4-byte letter (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"dotted capital I has no simple folding", "\xC4\xB0", "\xC4\xB0"},
        {"CJK and emoji have no case", "\xE5\xA4\x9C\xF0\x9F\x98\x80", "\xE5\xA4\x9C\xF0\x9F\x98\x80"},
        {"bytes that are no character are kept", "A\xFF\xC3(\xE2\x84\xC0\xAF\xED\xA0\x80Z",
         "a\xFF\xC3(\xE2\x84\xC0\xAF\xED\xA0\x80z"},
        {"a cut character at the end", "\xC3\x89\xC3", "\xC3\xA9\xC3"},
    };
    for (const auto &c : cases) EXPECT_EQ(Folded(c.text), c.folded) << c.why;
    // From here single code points are passed directly, without UTF-8 decoding.
    EXPECT_EQ(SimpleCaseFold(U'\u00C9'), U'\u00E9');
    EXPECT_EQ(SimpleCaseFold(U'\u13A0'), U'\u13A0');  // Cherokee folds to its capitals
    // Here the small letter U+AB70 maps to the capital U+13A0, the reverse of the usual direction.
    EXPECT_EQ(SimpleCaseFold(U'\uAB70'), U'\u13A0');
    // The highest Unicode code point has no folding and must come back unchanged.
    EXPECT_EQ(SimpleCaseFold(0x10FFFF), char32_t{0x10FFFF});
}

}  // namespace
}  // namespace itdb::test

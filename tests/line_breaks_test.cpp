// The copy of a database text into a playlist file: at every size that
// picks a different way through it, and with a line break at every place,
// it writes the text with its breaks turned into spaces, touches nothing
// past the text's end on either side and leaves every other byte alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "output/line_breaks.h"

namespace itdb::test {
namespace {

constexpr char kGuard = '\x5A';
constexpr std::size_t kGuardBytes = 32;

std::string Reference(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// The copy of text, read from a heap block of exactly its size (so that the
// sanitizer sees a read past it) into guarded room.
void ExpectCopied(const std::string &text) {
    SCOPED_TRACE(testing::Message() << text.size() << " bytes");
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    text.copy(exact.get(), text.size());
    std::string room(kGuardBytes + text.size() + kGuardBytes, kGuard);
    char *out = room.data() + kGuardBytes;
    const char *end = PutWithoutLineBreaks(out, std::string_view(exact.get(), text.size()));
    EXPECT_EQ(end, out + text.size());
    EXPECT_EQ(std::string_view(out, text.size()), Reference(text));
    EXPECT_EQ(room.substr(0, kGuardBytes), std::string(kGuardBytes, kGuard));
    EXPECT_EQ(room.substr(kGuardBytes + text.size()), std::string(kGuardBytes, kGuard));
}

// Bytes of many values, none of them a break: none of them changes.
std::string OtherBytes(std::size_t size, std::size_t shift) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>((i + shift) * 37 % 256);
        if (c == '\n' || c == '\r') c = '\x8A';  // a break's value with its top bit set stays
        text[i] = c;
    }
    return text;
}

TEST(LineBreaksTest, EverySizeWithABreakAtEveryPlace) {
    // Up to three blocks of the widest step and the sizes between.
    for (std::size_t size = 0; size <= 53; ++size) {
        ExpectCopied(OtherBytes(size, 0));
        ExpectCopied(std::string(size, '\n'));
        ExpectCopied(std::string(size, '\r'));
        for (std::size_t at = 0; at < size; ++at) {
            for (char brk : {'\n', '\r'}) {
                std::string text = OtherBytes(size, at);
                text[at] = brk;
                ExpectCopied(text);
                // A break pair, as a CRLF ending, at the last place too.
                text[size - 1 - at] = brk == '\n' ? '\r' : '\n';
                ExpectCopied(text);
            }
        }
    }
}

TEST(LineBreaksTest, ZeroBytesInsideAreCopiedLikeAnyOther) {
    ExpectCopied(std::string("a\0b\nc\0\0\rd\0e\0f\0g\0h\0", 19));
}

}  // namespace
}  // namespace itdb::test

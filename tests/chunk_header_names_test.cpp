// The naming helpers of the header trace: every name boundary, and the
// snprintf-like cutting of the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chunk_headers/decoders.h"

namespace itdb {
namespace {

using Namer = int (*)(std::uint32_t, char *, std::size_t);

// Runs one namer into a 64-byte buffer filled with '#'. strnlen bounds the read, so a namer that
// wrote no ending zero gives a string with '#' in it and a failed comparison, not a read past the
// buffer.
std::string NameOf(Namer namer, std::uint32_t value) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(namer(value, buffer, sizeof buffer), 0);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

TEST(HeaderNames, NameEveryBoundary) {
    struct Case {
        const char *namer;
        Namer fn;
        std::uint32_t value;
        const char *name;
    };
    // The filetype is spelled from its highest byte down and ends at the first zero byte:
    // 0x4D503300 gives "MP3" and 0x4D004120 just "M". A value of 0 reads "Unknown", while
    // 0x00414243, not zero but with a zero highest byte, gives the empty string.
    const Case cases[] = {
        {"version", GetVersionName, 0, "Unknown"},
        {"version", GetVersionName, 8, "Unknown"},
        {"version", GetVersionName, 9, "4.x"},
        {"version", GetVersionName, 13, "4.x"},
        {"version", GetVersionName, 14, "5.x"},
        {"version", GetVersionName, 15, "6.x"},
        {"version", GetVersionName, 18, "6.x"},
        {"version", GetVersionName, 19, "7.x"},
        {"version", GetVersionName, 20, "Unknown"},
        {"version", GetVersionName, 0xFFFFFFFF, "Unknown"},
        {"language", GetLanguageName, 0x65, "en"},
        {"language", GetLanguageName, 0x6E, "en"},
        {"language", GetLanguageName, 0x6E65, "Unknown"},
        {"language", GetLanguageName, 0x6500, "Unknown"},
        {"language", GetLanguageName, 0, "Unknown"},
        {"filetype", GetFiletypeName, 0, "Unknown"},
        {"filetype", GetFiletypeName, 0x4D503320, "MP3 "},
        {"filetype", GetFiletypeName, 0x4D503300, "MP3"},
        {"filetype", GetFiletypeName, 0x4D004120, "M"},
        {"filetype", GetFiletypeName, 0x00414243, ""},
        {"filetype", GetFiletypeName, 0x57415620, "WAV "},
        {"bitrate type", GetBitrateTypeName, 0, "CBR"},
        {"bitrate type", GetBitrateTypeName, 1, "VBR"},
        {"bitrate type", GetBitrateTypeName, 2, "Unknown"},
        {"bitrate type", GetBitrateTypeName, 0xFFFFFFFF, "Unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.namer) + " " + std::to_string(c.value));
        EXPECT_EQ(NameOf(c.fn, c.value), c.name);
    }
}

// As snprintf: at most capacity - 1 characters and a zero, nothing written
// past capacity, nothing at all for capacity 0, -1 for a null buffer.
TEST(HeaderNames, CutToTheCapacityAndRefuseANullBuffer) {
    struct Case {
        const char *namer;
        Namer fn;
        std::uint32_t value;
        std::size_t capacity;
        const char *name;
    };
    // The ending zero counts towards the capacity: "7.x" fits in 4, is cut to "7." in 3 and leaves
    // only the zero in 1.
    const Case cases[] = {
        {"version", GetVersionName, 19, 4, "7.x"},
        {"version", GetVersionName, 19, 3, "7."},
        {"version", GetVersionName, 7, 5, "Unkn"},
        {"version", GetVersionName, 19, 1, ""},
        {"language", GetLanguageName, 0x65, 2, "e"},
        {"language", GetLanguageName, 0, 8, "Unknown"},
        {"filetype", GetFiletypeName, 0x4D503320, 5, "MP3 "},
        {"filetype", GetFiletypeName, 0x4D503320, 3, "MP"},
        {"filetype", GetFiletypeName, 0x4D503320, 1, ""},
        {"filetype", GetFiletypeName, 0, 3, "Un"},
        {"bitrate type", GetBitrateTypeName, 1, 3, "VB"},
        {"bitrate type", GetBitrateTypeName, 5, 7, "Unknow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.namer) + " " + std::to_string(c.value) + " in " + std::to_string(c.capacity));
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // A cut name still returns 0, where snprintf would return the length of the uncut text.
        EXPECT_EQ(c.fn(c.value, buffer, c.capacity), 0);
        EXPECT_STREQ(buffer, c.name);
        // Starts at capacity, so bytes between the ending zero and capacity go unchecked: a namer
        // may use them.
        for (std::size_t i = c.capacity; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
    // A null buffer outranks the capacity: with capacity 0 a real buffer gives 0, but a null one
    // still gives -1. The values passed do not matter to these results.
    for (Namer fn : {GetVersionName, GetLanguageName, GetFiletypeName, GetBitrateTypeName}) {
        char buffer[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(fn(19, buffer, 0), 0);
        // The length is given because the untouched buffer holds no ending zero.
        EXPECT_EQ(std::string(buffer, sizeof buffer), "####");
        EXPECT_EQ(fn(19, nullptr, 16), -1);
        EXPECT_EQ(fn(0, nullptr, 0), -1);
    }
}

}  // namespace
}  // namespace itdb

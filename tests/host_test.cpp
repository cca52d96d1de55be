// The stand-in host services that the CLI and the tests provide.
#include <gtest/gtest.h>

#include <string>

#include "host/host_services.h"

namespace {

TEST(StandInTable, StoresCopiesAndReplacesValues) {
    void *table = KORUSzHashAlloc(4);
    ASSERT_NE(table, nullptr);
    std::string key = "12";
    std::string value = "first";
    EXPECT_EQ(KORUSzHashSetValue(&table, key.c_str(), value.c_str()), 0);
    // Changing both strings after the call exposes a table that kept the caller's pointers: "12"
    // would no longer be found, or would read "gone".
    key = "xx";
    value = "gone";  // the table kept its own copies
    ASSERT_NE(KORUSzHashGetValue(table, "12"), nullptr);
    EXPECT_STREQ(KORUSzHashGetValue(table, "12"), "first");
    EXPECT_EQ(KORUSzHashGetValue(table, "xx"), nullptr);

    KORUSzHashSetValue(&table, "12", "second");
    EXPECT_STREQ(KORUSzHashGetValue(table, "12"), "second");
    // The loop runs over key "12" as well, so "second" is replaced by "v" here.
    for (int i = 0; i < 5000; ++i) KORUSzHashSetValue(&table, std::to_string(i).c_str(), "v");  // grows past 4
    EXPECT_STREQ(KORUSzHashGetValue(table, "4999"), "v");

    EXPECT_EQ(KORUSzHashGetValue(nullptr, "12"), nullptr);
    // Setting through a handle that holds null must report -1, not create a table.
    void *none = nullptr;
    EXPECT_EQ(KORUSzHashSetValue(&none, "1", "1"), -1);
    KORUSzHashFree(table);
}

TEST(StandInMusicTest, DecidesByExtension) {
    struct Case {
        const char *path;
        bool music;
    };
    // Only what follows the last dot of the final path component counts, in either case:
    // "b.tar.mp3" passes, "/a.mp3/file" does not. A name that is nothing but ".mp3" has no
    // extension, and a trailing space spoils the match.
    const Case cases[] = {
        {"/Music/F01/ABCD.mp3", true},
        {"/a/b.MP3", true},
        {"x.m4a", true},
        {"x.m4b", true},
        {"x.M4P", true},
        {"x.aac", true},
        {"x.aa", true},
        {"x.aif", true},
        {"x.AIFF", true},
        {"x.wav", true},
        {"/a/b.tar.mp3", true},
        {"x.mp4", false},
        {"x.m4v", false},
        {"x.txt", false},
        {"/a/mp3", false},
        {"/a.mp3/file", false},
        {"/a/.mp3", false},
        {"/a/b.", false},
        {"/a/b.mp3 ", false},
        {"", false},
    };
    // The function returns an int, so comparing with 0 accepts whichever nonzero value means yes.
    for (const Case &c : cases) EXPECT_EQ(BlMAVOIndexIsMusicFile(c.path) != 0, c.music) << c.path;
    EXPECT_EQ(BlMAVOIndexIsMusicFile(nullptr), 0);
}

}  // namespace

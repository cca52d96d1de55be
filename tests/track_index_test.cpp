// The track index helper: the texts it enters in the host's table and the
// value texts it accepts back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/track_index.h"
#include "host/host_services.h"
#include "support/memory_database.h"

namespace itdb::test {
namespace {

// Takes a track through the index and back: entering it stores its address as decimal text under
// its id as decimal text, and a lookup turns that text into the pointer again. 4294967295 is the
// largest 32-bit id, which a signed conversion would write as "-1". An id that was not entered
// gives null.
TEST(TrackIndex, EntersIdAndAddressInDecimal) {
    MemoryDatabase m;  // a fresh table
    ItdbTrack &track = m.AddTrack({.id = 4294967295u}, false);
    EnterInIndex(&track);
    const char *value = KORUSzHashGetValue(phItemSet, "4294967295");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, std::to_string(reinterpret_cast<std::uintptr_t>(&track)));
    EXPECT_EQ(FindInIndex(4294967295u), &track);
    EXPECT_EQ(FindInIndex(0), nullptr);

    IndexText key;
    IndexKey(key, 0);
    EXPECT_STREQ(key, "0");
    IndexKey(key, 1024);
    EXPECT_STREQ(key, "1024");
}

TEST(TrackIndex, OnlyAWholeNonZeroDecimalNamesARecord) {
    const std::string largest = std::to_string(UINTPTR_MAX);
    std::string tooLarge = largest;
    ++tooLarge.back();  // the largest ends in 5, so this is one more
    const struct {
        const char *value;
        // 0 stands for a refused text, because a refusal comes back as a null pointer. With 64-bit
        // addresses, unchecked arithmetic would wrap tooLarge to 0 and look like a refusal; the
        // last case would wrap to UINTPTR_MAX - 9 and so show the missing check.
        std::uintptr_t address;
    } cases[] = {
        {"4096", 4096},
        {"00012", 12},
        {largest.c_str(), UINTPTR_MAX},
        {"0", 0},
        {"", 0},
        {"12abc", 0},
        {"+12", 0},
        {"-12", 0},
        {" 12", 0},
        {"12 ", 0},
        {tooLarge.c_str(), 0},
        {"184467440737095516150", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(TrackFromIndexValue(c.value)), c.address);
    }
    EXPECT_EQ(TrackFromIndexValue(nullptr), nullptr);
}

TEST(TrackIndex, WithoutATableNothingIsFound) {
    void *saved = phItemSet;
    // The table pointer is global, so the test puts it back afterwards for whatever runs next in
    // the process.
    phItemSet = nullptr;
    EXPECT_EQ(FindInIndex(1), nullptr);
    phItemSet = saved;
}

}  // namespace
}  // namespace itdb::test

// The load helper on byte arrays: the native path reads little-endian
// numbers, and the big-endian path (reached by naming that order) swaps
// every byte into place, for each width.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "common/little_endian.h"

namespace itdb::test {
namespace {

constexpr std::array<std::uint8_t, 9> kBytes = {0xF1, 0x02, 0x83, 0x04, 0x05, 0x96, 0x07, 0xA8, 0x5A};

// The number the bytes at `at` stand for, little-endian, by arithmetic.
template <typename T>
T Arithmetic(std::size_t at, bool littleEndian) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t byte = littleEndian ? at + sizeof(T) - 1 - i : at + i;
        v = (v << 8) | kBytes[byte];
    }
    return static_cast<T>(v);
}

template <typename T>
void ExpectBothOrders() {
    constexpr std::endian kOther = std::endian::native == std::endian::little ? std::endian::big : std::endian::little;
    // Offset 1 puts every width off its alignment.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(testing::Message() << sizeof(T) << " bytes at " << at);
        EXPECT_EQ((LoadLE<T, std::endian::native>(kBytes.data() + at)), Arithmetic<T>(at, true));
        // On a host of the other order the copy holds the bytes reversed,
        // and the helper must undo exactly that: read here, its result is
        // the bytes taken in file order as a big-endian number.
        EXPECT_EQ((LoadLE<T, kOther>(kBytes.data() + at)), Arithmetic<T>(at, false));
    }
}

TEST(LittleEndian, LoadsEveryWidthInBothHostOrders) {
    ExpectBothOrders<std::uint16_t>();
    ExpectBothOrders<std::uint32_t>();
    ExpectBothOrders<std::uint64_t>();
    EXPECT_EQ(LoadLE16(kBytes.data()), 0x02F1u);
    EXPECT_EQ(LoadLE32(kBytes.data() + 1), 0x05048302u);
    EXPECT_EQ(LoadLE64(kBytes.data()), 0xA8079605048302F1ull);
}

}  // namespace
}  // namespace itdb::test

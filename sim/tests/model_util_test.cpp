/*
 * Pins down the byte helpers that the simulator and its tests share: sums, little-endian fields,
 * hex text and number parsing, mostly at their limits.
 */
#include "sim/model_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace sim {
namespace {

TEST(ModelUtilTest, Sum16WrapsAt16Bits) {
    // 64 * 255 = 16320 = 0x3FC0 still fits; 300 * 255 = 76500 does not and wraps to 10964.
    EXPECT_EQ(Sum16(std::vector<std::uint8_t>(64, 0xFF)), 0x3FC0);
    EXPECT_EQ(Sum16(std::vector<std::uint8_t>(300, 0xFF)), (300 * 0xFF) & 0xFFFF);
    EXPECT_EQ(Sum16({}), 0);
}

TEST(ModelUtilTest, LittleEndianFields) {
    std::vector<std::uint8_t> bytes(8, 0);
    // Odd offsets show that fields need no alignment, and the zeros at both ends show that neither
    // write spills over.
    PutLe32(bytes, 1, 0x12345678);
    PutLe16(bytes, 5, 0xABCD);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0}));
    EXPECT_EQ(GetLe32(bytes, 1), 0x12345678u);
    EXPECT_EQ(GetLe16(bytes, 5), 0xABCD);
}

TEST(ModelUtilTest, HexBytesKeepsLeadingZerosAndSeparatesBytesOnly) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0A, 0xFF};
    EXPECT_EQ(HexBytes(bytes, " "), "00 0a ff");
    EXPECT_EQ(HexBytes(bytes, ""), "000aff");
    EXPECT_EQ(HexBytes({}, " "), "");
}

TEST(ModelUtilTest, ParseNumber) {
    // The limit is 32 bits, and the whole text must be a number: a sign, a leading space, a unit
    // or a bare "0x" yields nothing.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"0", 0},
        {"3000", 3000},
        {"0xC0", 0xC0},
        {"0XfF", 0xFF},
        {"4294967295", 0xFFFFFFFF},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"-1", std::nullopt},
        {"12ms", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseNumber(text), expected) << text;
}

}  // namespace
}  // namespace sim

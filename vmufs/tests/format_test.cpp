// Formatting against a card that a console formatted: the system area byte for byte, the saves'
// blocks left as they were.
#include "vmufs/format.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/card_builder.h"
#include "vmufs/card.h"
#include "vmufs/tests/console_formatted_card.h"

namespace {

constexpr std::size_t kSystemArea = vmufs::kDirectoryLastBlock * vmufs::kBlockBytes;
constexpr std::size_t kFormatTime = vmufs::kRootBlock * vmufs::kBlockBytes + vmufs::kRootFormatTime;

TEST(Format, AnAllZeroCardGetsTheSystemAreaOfAConsoleFormattedOne) {
    const vmufs::CardBytes console = ConsoleFormattedCard();
    vmufs::CardBytes card{};
    vmufs::FormatSystemArea(card, {1998, 11, 27, 0, 0, 59});
    EXPECT_TRUE(card == console);

    // Formatted at another time: only the date differs, the weekday counted from Monday.
    vmufs::CardBytes later{};
    vmufs::FormatSystemArea(later, {2024, 3, 15, 12, 34, 56});
    const std::vector<std::uint8_t> date(later.begin() + kFormatTime,
                                         later.begin() + kFormatTime + vmufs::kTimeBytes);
    EXPECT_EQ(date, (std::vector<std::uint8_t>{0x20, 0x24, 0x03, 0x15, 0x12, 0x34, 0x56, 0x04}));
    std::copy(console.begin() + kFormatTime, console.begin() + kFormatTime + vmufs::kTimeBytes,
              later.begin() + kFormatTime);
    EXPECT_TRUE(later == console);

    const vmufs::Card read = vmufs::Card::Read(card, vmufs::ByteOrder::Flash);
    EXPECT_TRUE(read.formatted());
    EXPECT_TRUE(read.problems().empty());
    EXPECT_EQ(read.freeBlocks(), vmufs::kUserBlocks);
}

// As on a console, the saves' blocks keep their bytes; their chains and entries are gone.
TEST(Format, ACardWithSavesKeepsTheBytesOfItsSavesBlocks) {
    cardtest::CardBuilder built;
    built.Add(cardtest::DataSave("GONE", 3, 5));
    std::vector<std::uint8_t> image = built.image();
    vmufs::FormatSystemArea(std::span<std::uint8_t, vmufs::kImageBytes>(image.data(), image.size()),
                            {1998, 11, 27, 0, 0, 59});
    const vmufs::CardBytes console = ConsoleFormattedCard();
    EXPECT_TRUE(
        std::equal(image.begin() + kSystemArea, image.end(), console.begin() + kSystemArea));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kSystemArea, built.image().begin()));
    const vmufs::Card read = vmufs::Card::Read(image, vmufs::ByteOrder::Flash);
    EXPECT_TRUE(read.saves().empty());
    EXPECT_TRUE(read.Passes());
}

}  // namespace

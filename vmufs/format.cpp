#include "vmufs/format.h"

#include <algorithm>

namespace vmufs {

namespace {

// Root block fields a console's formatting writes besides the layout: the card's colour (white,
// a little transparent) and icon shape as the console's file manager sets them, and four
// fields whose meaning is not described publicly, taken from a console-formatted card.
constexpr std::uint8_t kFormatColour[] = {0xFF, 0xFF, 0xFF, 0x64};  // blue, green, red, alpha
constexpr std::size_t kRootIconShape = 0x4E;
constexpr unsigned kFormatIconShape = 5;
constexpr struct {
    std::size_t offset;
    unsigned value;
} kUndescribedFields[] = {{0x40, 0xFF}, {0x44, 0xFF}, {0x52, 0x1F}, {0x56, 0x80}};

}  // namespace

void FormatSystemArea(std::span<std::uint8_t, kImageBytes> flash, const DateTime& now) {
    std::fill(flash.begin() + kDirectoryLastBlock * kBlockBytes, flash.end(), 0);

    std::uint8_t* root = flash.data() + kRootBlock * kBlockBytes;
    std::fill_n(root, kFormatMarkBytes, kFormatMark);
    root[kRootCustomColour] = 1;
    std::ranges::copy(kFormatColour, root + kRootColour);
    std::ranges::copy(EncodeBcdTime(now), root + kRootFormatTime);
    WriteU16(root + kRootFatBlock, kFatBlock);
    WriteU16(root + kRootFatSize, kFatBlocks);
    WriteU16(root + kRootDirectoryBlock, kDirectoryFirstBlock);
    WriteU16(root + kRootDirectorySize, kDirectoryBlocks);
    WriteU16(root + kRootIconShape, kFormatIconShape);
    WriteU16(root + kRootUserBlocks, kUserBlocks);
    for (const auto& field : kUndescribedFields) WriteU16(root + field.offset, field.value);

    // Every block free but the system files: the root block and the FAT alone, the directory
    // chained from its first block (253) down to its last (241).
    std::uint8_t* fat = flash.data() + kFatBlock * kBlockBytes;
    for (unsigned number = 0; number < kBlockCount; ++number) {
        unsigned entry = kFatFree;
        if (number == kRootBlock || number == kFatBlock || number == kDirectoryLastBlock) {
            entry = kFatLast;
        } else if (number > kDirectoryLastBlock) {
            entry = number - 1;
        }
        WriteU16(fat + 2 * number, entry);
    }
}

Card FormatCard(const Card& card, const DateTime& now) {
    CardBytes image = card.Image(ByteOrder::Flash);
    FormatSystemArea(image, now);
    if (card.order() == ByteOrder::Reversed) ReverseWordGroups(image);
    return Card::Read(image, card.order());
}

}  // namespace vmufs

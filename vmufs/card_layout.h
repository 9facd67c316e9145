// Where things are on a formatted Dreamcast memory card: 256 blocks of 512 bytes, the root
// block last, the FAT below it, the directory below that, and the saves in blocks 0 to 199.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmufs {

inline constexpr std::size_t kBlockBytes = 512;
inline constexpr std::size_t kBlockCount = 256;
inline constexpr std::size_t kImageBytes = kBlockBytes * kBlockCount;

inline constexpr unsigned kRootBlock = 255;
inline constexpr unsigned kFatBlock = 254;
inline constexpr unsigned kFatBlocks = 1;
// The directory runs from block 253 down to block 241, in that order.
inline constexpr unsigned kDirectoryFirstBlock = 253;
inline constexpr unsigned kDirectoryBlocks = 13;
inline constexpr unsigned kDirectoryLastBlock = kDirectoryFirstBlock - kDirectoryBlocks + 1;
// Saves live in blocks 0 to 199; 200 to 240 are kept free by the console. Other tools unlock
// them, and their root block then counts up to 241 user blocks.
inline constexpr unsigned kUserBlocks = 200;
inline constexpr unsigned kMostUserBlocks = kDirectoryLastBlock;

// FAT entries: the next block of a chain, or one of these.
inline constexpr std::uint16_t kFatFree = 0xFFFC;
inline constexpr std::uint16_t kFatLast = 0xFFFA;

// Root block.
inline constexpr std::size_t kFormatMarkBytes = 16;
inline constexpr std::uint8_t kFormatMark = 0x55;
inline constexpr std::size_t kRootCustomColour = 0x10;  // 1: the colour below is used
inline constexpr std::size_t kRootColour = 0x11;        // blue, green, red, alpha
inline constexpr std::size_t kRootFormatTime = 0x30;    // BCD, as in directory entries
inline constexpr std::size_t kRootFatBlock = 0x46;
inline constexpr std::size_t kRootFatSize = 0x48;
inline constexpr std::size_t kRootDirectoryBlock = 0x4A;
inline constexpr std::size_t kRootDirectorySize = 0x4C;
inline constexpr std::size_t kRootUserBlocks = 0x50;

// Directory entries: 32 bytes, 16 to a block.
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kEntriesPerBlock = kBlockBytes / kEntryBytes;
inline constexpr std::size_t kEntryCount = kEntriesPerBlock * kDirectoryBlocks;
inline constexpr std::size_t kEntryType = 0x00;
inline constexpr std::size_t kEntryCopyProtect = 0x01;
inline constexpr std::size_t kEntryFirstBlock = 0x02;
inline constexpr std::size_t kEntryName = 0x04;
inline constexpr std::size_t kNameBytes = 12;
inline constexpr std::size_t kEntryTime = 0x10;
inline constexpr std::size_t kTimeBytes = 8;
inline constexpr std::size_t kEntrySize = 0x18;
inline constexpr std::size_t kEntryHeaderOffset = 0x1A;

inline constexpr std::uint8_t kTypeNone = 0x00;
inline constexpr std::uint8_t kTypeData = 0x33;
inline constexpr std::uint8_t kTypeGame = 0xCC;
inline constexpr std::uint8_t kCopyProtected = 0xFF;

// The card's own icon file, which the console's file manager writes and hides.
inline constexpr char kIconFileName[] = "ICONDATA_VMS";
inline constexpr std::size_t kIconFileDescription = 0x00;  // 16 bytes
inline constexpr std::size_t kIconFileMonochrome = 0x10;   // 32-bit offset of 128 bytes
inline constexpr std::size_t kIconFileColour = 0x14;       // 32-bit offset, or 0: none
inline constexpr std::size_t kIconFileHeaderBytes = 0x18;
inline constexpr std::size_t kMonochromeIconBytes = 32 * 32 / 8;
inline constexpr std::size_t kPaletteBytes = 16 * 2;

inline std::uint16_t ReadU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t ReadU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(ReadU16(at)) | static_cast<std::uint32_t>(ReadU16(at + 2))
                                                         << 16;
}

inline void WriteU16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace vmufs

// The header every save carries (at its first block, or its second for a game): descriptions,
// application, icons, eye-catch and, for data saves, a CRC over the save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vmufs/card_layout.h"

namespace vmufs {

inline constexpr std::size_t kHeaderBytes = 0x80;
inline constexpr std::size_t kHeaderVmuDescription = 0x00;  // 16 bytes, JIS X 0201
inline constexpr std::size_t kHeaderDescription = 0x10;     // 32 bytes, Shift-JIS
inline constexpr std::size_t kHeaderApp = 0x30;             // 16 bytes
inline constexpr std::size_t kHeaderIconCount = 0x40;
inline constexpr std::size_t kHeaderAnimationSpeed = 0x42;
inline constexpr std::size_t kHeaderEyecatchType = 0x44;
inline constexpr std::size_t kHeaderCrc = 0x46;
inline constexpr std::size_t kHeaderDataBytes = 0x48;
inline constexpr std::size_t kHeaderPalette = 0x60;  // 16 colours, ARGB4444

inline constexpr std::size_t kIconSide = 32;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide / 2;  // a nybble a pixel

struct SaveHeader {
    std::string vmuDescription;
    std::string description;
    std::string app;
    unsigned iconCount = 0;
    unsigned animationSpeed = 0;
    unsigned eyecatchType = 0;
    std::uint16_t crc = 0;
    std::uint32_t dataBytes = 0;
};

// The header at the start of `bytes`; nothing when they are too few.
std::optional<SaveHeader> ReadSaveHeader(std::span<const std::uint8_t> bytes);

// Bytes of the header, its icons and its eye-catch; nothing for an unknown eye-catch type.
std::optional<std::size_t> HeaderAndArtBytes(const SaveHeader& header);

// The icons a save shows, of those its header names, when `room` bytes follow the header's start:
// all of them, or none when they do not fit or the eye-catch type is unknown.
unsigned IconsHeld(const SaveHeader& header, std::size_t room);

// The CRC of a data save held in `blocks` (of kBlockBytes each, in order): over its first
// `length` bytes, with the CRC field taken as zero.
std::uint16_t SaveCrc(std::span<const std::uint8_t* const> blocks, std::size_t length);

// One icon as 32 x 32 pixels of red, green, blue and alpha bytes, row by row.
using IconImage = std::array<std::uint8_t, kIconSide * kIconSide * 4>;

// A 16-colour palette of ARGB4444 values (32 bytes) as red, green, blue and alpha bytes.
std::array<std::array<std::uint8_t, 4>, 16> DecodePalette(std::span<const std::uint8_t> palette);

// Icon `index` of the header at the start of `header`, which must hold it.
IconImage DecodeIcon(std::span<const std::uint8_t> header, unsigned index);

}  // namespace vmufs

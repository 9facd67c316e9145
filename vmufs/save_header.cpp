/*
 * Reads a save's header, works out which of its icons can be shown, decodes them, and computes the
 * save's CRC. ReadSaveHeader only copies fields out, so counts and types are raw until
 * HeaderAndArtBytes or IconsHeld has judged them. DecodeIcon relies on that having been done. The
 * CRC tables are built at compile time.
 */
#include "vmufs/save_header.h"

#include <algorithm>

#include "vmufs/text.h"

namespace vmufs {

namespace {

// CRC-16 with the polynomial 0x1021, highest bit first, starting from 0; eight bytes at a time
// (table k gives a byte's CRC followed by k zero bytes).
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

// Table 0 runs each byte through eight shifts: byte 1 starts as 0x0100, reaches 0x8000 after
// seven, and the eighth leaves 0x1021. Bits above the sixteenth pile up in `crc` but are never
// tested, and the cast drops them. Each later table pushes one more zero byte through the one
// before.
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
        tables[0][byte] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>(previous << 8 ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

constexpr CrcTables kCrc = MakeCrcTables();

// Takes the CRC so far and returns the new one, so a run of bytes can be fed in pieces with the
// same result.
std::uint16_t CrcOf(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    unsigned state = crc;
    for (; left >= 8; left -= 8, at += 8) {
        // The state goes into the first two bytes; the eight bytes then come out of the tables.
        state = kCrc[7][at[0] ^ state >> 8] ^ kCrc[6][at[1] ^ (state & 0xFF)] ^ kCrc[5][at[2]] ^
                kCrc[4][at[3]] ^ kCrc[3][at[4]] ^ kCrc[2][at[5]] ^ kCrc[1][at[6]] ^ kCrc[0][at[7]];
    }
    // The up to seven bytes left over go one at a time; the masks keep the index within 256 and
    // the state within 16 bits.
    for (; left > 0; --left, ++at) {
        state = (state << 8 ^ kCrc[0][(state >> 8 ^ *at) & 0xFF]) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(state);
}

// Eye-catch sizes by type: none, 16-bit colour, 256-colour palette, 16-colour palette.
constexpr std::array<std::size_t, 4> kEyecatchBytes{0, 72 * 56 * 2, 512 + 72 * 56,
                                                    32 + 72 * 56 / 2};

// Spreads 0 to 15 evenly over 0 to 255: 0x8 becomes 0x88 and 0xF becomes 0xFF.
std::uint8_t Widen(unsigned nybble) {
    return static_cast<std::uint8_t>(nybble * 0x11);
}

}  // namespace

std::optional<SaveHeader> ReadSaveHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) return std::nullopt;
    const std::uint8_t* at = bytes.data();
    SaveHeader header;
    header.vmuDescription = DecodeText(bytes.subspan(kHeaderVmuDescription, 16));
    header.description = DecodeText(bytes.subspan(kHeaderDescription, 32));
    header.app = DecodeText(bytes.subspan(kHeaderApp, 16));
    header.iconCount = ReadU16(at + kHeaderIconCount);
    header.animationSpeed = ReadU16(at + kHeaderAnimationSpeed);
    header.eyecatchType = ReadU16(at + kHeaderEyecatchType);
    header.crc = ReadU16(at + kHeaderCrc);
    header.dataBytes = static_cast<std::uint32_t>(ReadU16(at + kHeaderDataBytes)) |
                       static_cast<std::uint32_t>(ReadU16(at + kHeaderDataBytes + 2)) << 16;
    return header;
}

std::optional<std::size_t> HeaderAndArtBytes(const SaveHeader& header) {
    if (header.eyecatchType >= kEyecatchBytes.size()) return std::nullopt;
    return kHeaderBytes + header.iconCount * kIconBytes + kEyecatchBytes[header.eyecatchType];
}

// Only the icons must fit, not the eye-catch after them: two icons need 128 + 2 * 512 = 1152
// bytes.
unsigned IconsHeld(const SaveHeader& header, std::size_t room) {
    const bool fit = kHeaderBytes + header.iconCount * kIconBytes <= room;
    return HeaderAndArtBytes(header) && fit ? header.iconCount : 0;
}

// `length` must be at least 72, the end of the CRC field, or the subtraction below wraps, and
// `blocks` must cover it. A length of 1000 takes 70 bytes, two zeros and 440 bytes from the first
// block, then 488 from the second.
std::uint16_t SaveCrc(std::span<const std::uint8_t* const> blocks, std::size_t length) {
    constexpr std::array<std::uint8_t, 2> kZeroCrc{};
    const std::uint8_t* header = blocks.front();
    std::uint16_t crc = CrcOf(0, std::span(header, kHeaderCrc));
    crc = CrcOf(crc, kZeroCrc);
    crc = CrcOf(crc,
                std::span(header + kHeaderCrc + 2, std::min(length, kBlockBytes) - kHeaderCrc - 2));
    for (std::size_t i = 1; i * kBlockBytes < length; ++i) {
        crc = CrcOf(crc, std::span(blocks[i], std::min(length - i * kBlockBytes, kBlockBytes)));
    }
    return crc;
}

std::array<std::array<std::uint8_t, 4>, 16> DecodePalette(std::span<const std::uint8_t> bytes) {
    std::array<std::array<std::uint8_t, 4>, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const unsigned argb = ReadU16(bytes.data() + 2 * i);
        // The value 0xF08C gives red 0x00, green 0x88, blue 0xCC and alpha 0xFF.
        palette[i] = {Widen(argb >> 8 & 0xF), Widen(argb >> 4 & 0xF), Widen(argb & 0xF),
                      Widen(argb >> 12)};
    }
    return palette;
}

// Checks no bounds, so `index` must be below what IconsHeld returns for this header. Every icon
// uses the header's one palette. Each byte makes two pixels of four bytes, hence the steps of 8:
// the byte 0x1F is colour 1, then colour 15.
IconImage DecodeIcon(std::span<const std::uint8_t> header, unsigned index) {
    const auto palette = DecodePalette(header.subspan(kHeaderPalette, 32));
    const auto pixels = header.subspan(kHeaderBytes + index * kIconBytes, kIconBytes);
    IconImage image{};
    for (std::size_t i = 0; i < kIconBytes; ++i) {
        // The high nybble is the left pixel of the two.
        const auto& left = palette[pixels[i] >> 4];
        const auto& right = palette[pixels[i] & 0xF];
        std::copy(left.begin(), left.end(), image.begin() + static_cast<std::ptrdiff_t>(8 * i));
        std::copy(right.begin(), right.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(8 * i + 4));
    }
    return image;
}

}  // namespace vmufs

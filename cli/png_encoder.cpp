/*
 * Builds a whole PNG in memory from RGBA pixels. EncodePng writes the signature, then passes IHDR,
 * IDAT and IEND to PutChunk, which frames each with its length and CRC. The rows, each led by a
 * filter byte, are gathered in one buffer first, because StoredZlib needs the full input to mark
 * the last block and to end with its Adler-32.
 */
#include "cli/png_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cli {

namespace {

// The CRC-32 of PNG chunks (ISO 3309, the polynomial 0xEDB88320 reflected).
using CrcTable = std::array<std::uint32_t, 256>;

// Entry n is what remains of n after its eight bits are shifted out, so Crc32 can advance by a
// byte at a time.
constexpr CrcTable MakeCrcTable() {
    CrcTable table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ crc >> 1 : crc >> 1;
        table[byte] = crc;
    }
    return table;
}

constexpr CrcTable kCrc = MakeCrcTable();

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) crc = kCrc[(crc ^ byte) & 0xFF] ^ crc >> 8;
    return crc ^ 0xFFFFFFFF;
}

// The checksum that ends a zlib stream.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kModulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        // Reducing at each byte keeps both sums under 65521, so neither overflows and b fits the
        // upper 16 bits of the result.
        a = (a + byte) % kModulus;
        b = (b + a) % kModulus;
    }
    return b << 16 | a;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts `data` alone; the CRC runs from `start`, so it covers type and data but not
// the length.
void PutChunk(std::vector<std::uint8_t>& out, std::string_view type,
              std::span<const std::uint8_t> data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(std::span(out).subspan(start)));
}

// A zlib stream of `raw` in stored blocks of at most 65535 bytes.
std::vector<std::uint8_t> StoredZlib(std::span<const std::uint8_t> raw) {
    constexpr std::size_t kMostStored = 0xFFFF;
    std::vector<std::uint8_t> out{0x78, 0x01};  // deflate, 32 KiB window; no dictionary
    std::size_t at = 0;
    // The body runs once even for empty input, as the stream needs a final block. 70000 bytes give
    // 65535 with flag 0, then 4465 with flag 1.
    do {
        const std::size_t length = std::min(kMostStored, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);  // BFINAL, and BTYPE 00: stored
        const auto size = static_cast<std::uint16_t>(length);
        const auto complement = static_cast<std::uint16_t>(~size);
        // The length and its complement go low byte first, unlike the numbers PutU32 writes.
        out.insert(
            out.end(),
            {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
             static_cast<std::uint8_t>(complement), static_cast<std::uint8_t>(complement >> 8)});
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    PutU32(out, Adler32(raw));
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(unsigned width, unsigned height,
                                    std::span<const std::uint8_t> rgba) {
    constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> png(kSignature.begin(), kSignature.end());

    std::vector<std::uint8_t> header;
    PutU32(header, width);
    PutU32(header, height);
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", header);

    // Each row starts with its filter type, 0: none.
    const std::size_t row = std::size_t{width} * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * height);
    // `rgba` must hold at least width * height * 4 bytes: subspan does not check its range.
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto pixels = rgba.subspan(y * row, row);
        raw.insert(raw.end(), pixels.begin(), pixels.end());
    }
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace cli

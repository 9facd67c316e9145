/*
 * Converts between raw bytes and numbers or text for reports and control lines. The 32-bit
 * accessors are built from two 16-bit ones, low half first, and none of them checks its offset
 * against the span.
 */
#include "sim/model_util.h"

#include <charconv>
#include <cstdio>
#include <numeric>

namespace sim {

std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
    // Adds up in unsigned int and keeps the low 16 bits: a total of 0x10002 gives 0x0002.
    return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The high half is widened before the shift, since a 16-bit value would be promoted to signed
    // int and 0x8000 or more would not fit.
    return GetLe16(bytes, offset) | static_cast<std::uint32_t>(GetLe16(bytes, offset + 2)) << 16;
}

void PutLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    PutLe16(bytes, offset, static_cast<std::uint16_t>(value));
    PutLe16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string HexBytes(std::span<const std::uint8_t> bytes, std::string_view separator) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        if (i > 0) text += separator;
        text += digits;
    }
    return text;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    int base = 10;
    // from_chars does not accept a 0x prefix itself, so it is cut off and turned into the base.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Rejects a bare "0x", trailing characters as in "12k", and values over 32 bits such as
    // 4294967296.
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace sim

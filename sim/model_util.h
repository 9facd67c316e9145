// Byte and argument helpers shared by the device models and the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

// The 16-bit sum (modulo 65536) of a run of bytes: the checksum of ISP packets, of whole
// images and of application frames.
std::uint16_t Sum16(std::span<const std::uint8_t> bytes);

// Little-endian fields; the caller makes sure the field lies inside `bytes`.
std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset);
void PutLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// Two lower-case hexadecimal digits per byte, `separator` between bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes, std::string_view separator);

// A whole argument as an unsigned 32-bit number, decimal or with a 0x prefix hexadecimal.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

}  // namespace sim

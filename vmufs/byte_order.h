// The two orders a whole card travels in: flash order (what .vmu and .bin files and emulators'
// raw images hold) and word-reversed order (the converter's wire and .dcm files), where every
// group of four bytes is stored back to front.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vmufs {

enum class ByteOrder { Flash, Reversed };

// "flash" or "reversed".
const char* ByteOrderName(ByteOrder order);

// Reverses each whole group of four bytes in place; the change is its own inverse.
void ReverseWordGroups(std::span<std::uint8_t> bytes);
// The same from `from` into `to`, which holds at least as many bytes (or is `from` itself);
// bytes after the last whole group are not written.
void ReverseWordGroups(std::span<const std::uint8_t> from, std::span<std::uint8_t> to);

// The order a whole card image is in, told from its root block and FAT; nothing when neither
// order shows the layout of a formatted card.
std::optional<ByteOrder> DetectByteOrder(std::span<const std::uint8_t> image);

}  // namespace vmufs

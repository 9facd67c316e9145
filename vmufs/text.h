// Text fields of the card: fixed-size, padded with spaces or NULs, in Shift-JIS.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vmufs {

// The field as UTF-8, without its padding.
std::string DecodeText(std::span<const std::uint8_t> field);

}  // namespace vmufs

// Text fields of the card: fixed-size, padded with spaces or NULs, in Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vmufs {

// The field as UTF-8, without its padding.
std::string DecodeText(std::span<const std::uint8_t> field);

// A count of blocks in words: "1 block", "3 blocks".
std::string BlockText(std::size_t blocks);

}  // namespace vmufs

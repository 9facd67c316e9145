// The platform's Shift-JIS decoder (code page 932, where 0x5C and 0x7E are the ASCII
// backslash and tilde), one file per platform.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vmufs {

// `bytes` as UTF-8; a byte sequence that is not Shift-JIS becomes U+FFFD.
std::string ShiftJisToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace vmufs

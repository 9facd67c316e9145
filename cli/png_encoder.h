// PNG files without an image library: 8-bit red, green, blue and alpha, in stored (uncompressed)
// deflate blocks, which every PNG reader takes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cli {

// The PNG file of `rgba`, `width` x `height` pixels of four bytes each, row by row.
std::vector<std::uint8_t> EncodePng(unsigned width, unsigned height,
                                    std::span<const std::uint8_t> rgba);

}  // namespace cli

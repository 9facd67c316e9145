// The picture a file manager shows for a card file or a save file: the same icon the card panel
// shows for it, as pixels of any size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vmufs/card.h"

namespace vmufs {

// The card's own icon from its icon file, or else the first icon of the first save that has one;
// nothing when the card has neither.
std::optional<IconImage> CardFileIcon(const Card& card);
// The save's first icon, as a card holding it shows it; nothing when its header names none or
// the save does not hold them.
std::optional<IconImage> SaveFileIcon(const SaveData& save);

// `icon` as `size` x `size` pixels of red, green, blue and alpha, row by row: each pixel takes
// the icon pixel it falls on (nearest neighbour), so a size of a multiple of 32 shows every icon
// pixel as a square of equal pixels.
std::vector<std::uint8_t> ScaledIcon(const IconImage& icon, unsigned size);

}  // namespace vmufs

// Formatting a card as the console's own formatting leaves it, so that no game takes the card
// for one a PC tool damaged.
#pragma once

#include <cstdint>
#include <span>

#include "vmufs/card.h"
#include "vmufs/card_layout.h"
#include "vmufs/timestamp.h"

namespace vmufs {

// Writes the system area (the root block, the FAT and the directory: blocks 241 to 255) of
// `flash`, a whole card in flash order, byte for byte as a console's formatting writes it,
// dated `now` (which must be valid). The blocks for saves keep what they hold, as a console
// leaves them: their chains are gone, so they count as free.
void FormatSystemArea(std::span<std::uint8_t, kImageBytes> flash, const DateTime& now);

// `card` formatted so, in the byte order it was read in.
Card FormatCard(const Card& card, const DateTime& now);

}  // namespace vmufs

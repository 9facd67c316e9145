// What a card write tells the player before it starts and checks after it: whether the chosen
// file is fit for a card, how many saves the file and the card hold, and whether the card read
// back holds what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/card_protocol.h"
#include "card/save_file.h"

namespace card {

struct CardFileCheck {
    std::vector<std::string> problems;  // why the file should not be written; none: it may be
    std::size_t saves = 0;              // the saves it holds
};

// Checks a file chosen for a card write with the card file system: its byte order against its
// extension, whether it is formatted, and whether its file system is consistent. `image` is
// the file's card in transfer order, as ReadCardImage gives it.
CardFileCheck CheckCardFile(const std::filesystem::path& file,
                            std::span<const std::uint8_t, kCardBytes> image);

// The saves on a card read in transfer order; 0 for an unformatted card.
std::size_t SavesOnCard(std::span<const std::uint8_t, kCardBytes> card);

// The first block in which two cards differ; nothing when they are the same.
std::optional<unsigned> FirstDifferentBlock(std::span<const std::uint8_t, kCardBytes> written,
                                            std::span<const std::uint8_t, kCardBytes> readBack);

// A card reader's sink that collects the card in memory (transfer order).
CardReader::Sink CollectInto(CardImage& card);

}  // namespace card

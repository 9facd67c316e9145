/*
 * Picks one icon to stand for a whole card or a single save, and scales it for display. A save's
 * header goes through IconsHeld before DecodeIcon, which checks no bounds itself. ScaledIcon works
 * on the decoded pixels alone, so it serves both sources.
 */
#include "vmufs/file_icon.h"

#include <algorithm>

namespace vmufs {

std::optional<IconImage> CardFileIcon(const Card& card) {
    if (card.icon()) return card.icon()->Image();
    for (const Save& save : card.saves()) {
        if (save.icons > 0) return card.Icons(save).front();
    }
    return std::nullopt;
}

std::optional<IconImage> SaveFileIcon(const SaveData& save) {
    // A game's header is in its second block, as on a card.
    const std::size_t at = save.type == SaveType::Game ? kBlockBytes : 0;
    if (save.bytes.size() < at + kHeaderBytes) return std::nullopt;
    const auto header = std::span(save.bytes).subspan(at);
    const std::optional<SaveHeader> read = ReadSaveHeader(header);
    if (!read || IconsHeld(*read, header.size()) == 0) return std::nullopt;
    return DecodeIcon(header, 0);
}

std::vector<std::uint8_t> ScaledIcon(const IconImage& icon, unsigned size) {
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
    for (std::size_t y = 0; y < size; ++y) {
        for (std::size_t x = 0; x < size; ++x) {
            // Multiplying before dividing keeps the whole-number division exact enough: at size
            // 48, x = 47 gives 47 * 32 / 48 = 31, the last icon column.
            const std::size_t from = (y * kIconSide / size * kIconSide + x * kIconSide / size) * 4;
            std::copy_n(icon.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        pixels.begin() + static_cast<std::ptrdiff_t>((y * size + x) * 4));
        }
    }
    return pixels;
}

}  // namespace vmufs

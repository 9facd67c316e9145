/*
 * Trims a card's text field first, then converts it from Shift-JIS only if a byte of 0x80 or above
 * is left.
 */
#include "vmufs/text.h"

#include <algorithm>

#include "vmufs/shift_jis.h"

namespace vmufs {

std::string DecodeText(std::span<const std::uint8_t> field) {
    // A NUL ends the text; trailing spaces are padding.
    field = field.first(static_cast<std::size_t>(std::ranges::find(field, 0) - field.begin()));
    while (!field.empty() && field.back() == ' ') field = field.first(field.size() - 1);
    // Also true for an empty field, which gives an empty string; 0x5C is copied as a backslash.
    if (std::ranges::all_of(field, [](std::uint8_t byte) { return byte < 0x80; })) {
        return {field.begin(), field.end()};
    }
    return ShiftJisToUtf8(field);
}

std::string BlockText(std::size_t blocks) {
    // Zero takes the plural: "0 blocks".
    return std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
}

}  // namespace vmufs

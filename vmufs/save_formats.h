// Single saves in files: .dci (the save's 32-byte directory entry, then its blocks with every
// four bytes reversed), and .vms (the save's bytes) with its 108-byte .vmi description beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vmufs/card.h"

namespace vmufs {

inline constexpr std::size_t kVmiBytes = 108;
// A .vmi names its .vms file by at most this many characters, without the extension.
inline constexpr std::size_t kResourceNameBytes = 8;

struct ParsedSave {
    std::optional<SaveData> save;
    std::string error;  // why the file is not a save, when it is not
};

ParsedSave ParseDci(std::span<const std::uint8_t> dci);

// A .vms file and, when there is one, its .vmi, which names the save and gives its type, copy
// protection and date; its size is the save's bytes or its whole blocks, and must need as many
// blocks as the .vms holds. Without a .vmi the save is named `fallbackName` (printable ASCII,
// up to 12 characters) and dated `now`, and is a data save when a valid header starts its first
// block, a game when one starts its second (the card's icon file, named so, is data).
ParsedSave ParseVms(std::span<const std::uint8_t> vms,
                    std::optional<std::span<const std::uint8_t>> vmi, std::string_view fallbackName,
                    const DateTime& now);

// `save` must be intact.
std::vector<std::uint8_t> MakeDci(const Card& card, const Save& save);
// The .vmi of the .vms file `resourceName`.vms, which must be a resource name.
std::array<std::uint8_t, kVmiBytes> MakeVmi(const Card& card, const Save& save,
                                            std::string_view resourceName);

// Whether `name` can stand in a .vmi for its .vms file: 1 to 8 ASCII letters, digits, '_' or
// '-'.
bool IsResourceName(std::string_view name);
// A resource name made from `name`: other characters become '_', and only the first 8 stay.
std::string ResourceNameFor(std::string_view name);

// Whether `header` (at least kHeaderBytes) reads as a save header, by the rule public readers
// use to find one: both descriptions begin with 8 characters and hold no control character
// (NUL padding aside), and the eye-catch type is known.
bool LooksLikeSaveHeader(std::span<const std::uint8_t> header);

}  // namespace vmufs

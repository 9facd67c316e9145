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

struct ParsedSave {
    std::optional<SaveData> save;
    std::string error;  // why the file is not a save, when it is not
};

ParsedSave ParseDci(std::span<const std::uint8_t> dci);

// A .vms file and, when there is one, its .vmi, which names the save and gives its type, copy
// protection and date. Without it the save is a data save named `fallbackName` (printable
// ASCII, up to 12 characters) and dated `now`.
ParsedSave ParseVms(std::span<const std::uint8_t> vms,
                    std::optional<std::span<const std::uint8_t>> vmi, std::string_view fallbackName,
                    const DateTime& now);

// `save` must be intact.
std::vector<std::uint8_t> MakeDci(const Card& card, const Save& save);
// The .vmi of the .vms file `resourceName`.vms (up to 8 characters of it are kept).
std::array<std::uint8_t, kVmiBytes> MakeVmi(const Card& card, const Save& save,
                                            std::string_view resourceName);

}  // namespace vmufs

#include "card/card_load.h"

#include <algorithm>

#include "card/card_file.h"
#include "card/save_file.h"
#include "vmufs/card.h"

namespace card {

CardFileCheck CheckCardFile(const std::filesystem::path& file,
                            std::span<const std::uint8_t, kCardBytes> image) {
    // The file's own bytes, so that what the check says holds for the file as the player
    // knows it.
    std::vector<std::uint8_t> stored(image.begin(), image.end());
    Reorder(FileOrderOf(file), stored);
    const vmufs::Card card = vmufs::Card::Read(stored, CardByteOrderFor(file));
    CardFileCheck check;
    check.saves = card.saves().size();
    for (const vmufs::Problem& problem : card.problems()) {
        // A load writes the file in the order its name calls for, so a file whose card reads
        // right only in the other order is not fit for one.
        if (!problem.IsWarning() || problem.kind == vmufs::ProblemKind::ByteOrder) {
            check.problems.push_back(problem.message);
        }
    }
    return check;
}

std::size_t SavesOnCard(std::span<const std::uint8_t, kCardBytes> card) {
    return vmufs::Card::Read(card, vmufs::ByteOrder::Reversed).saves().size();
}

std::optional<unsigned> FirstDifferentBlock(std::span<const std::uint8_t, kCardBytes> written,
                                            std::span<const std::uint8_t, kCardBytes> readBack) {
    const auto [differs, ignored] = std::ranges::mismatch(written, readBack);
    if (differs == written.end()) return std::nullopt;
    return static_cast<unsigned>((differs - written.begin()) / kBlockBytes);
}

CardReader::Sink CollectInto(CardImage& card) {
    card.clear();
    card.reserve(kCardBytes);
    return [&card](std::span<const std::uint8_t> payload) {
        card.insert(card.end(), payload.begin(), payload.end());
        return true;
    };
}

}  // namespace card

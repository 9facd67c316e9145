// The card file system on any input: a whole card image listed and checked, and single-save
// files (.dci, .vms with or without its .vmi) imported into a card. Besides not crashing, each
// result is checked against what must hold: a card that passes its check accounts for every
// user block, reading never changes the image, and changes keep the card passing with the
// save's bytes in place. The seeds in corpus/card_fs were made with testing/card_builder: cards
// with a game, data saves with animated icons and a scattered chain, in both byte orders, one
// with a looping chain; .dci files of a data save and a game; a .vms with and without its .vmi.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "testing/card_builder.h"
#include "vmufs/card.h"
#include "vmufs/save_formats.h"

namespace {

enum Mode : std::uint8_t { kImage, kDci, kVms };

const vmufs::DateTime kNow{2025, 6, 1, 12, 0, 0};

// Two small data saves, no game, so that both kinds of save can go in.
const std::vector<std::uint8_t>& BaseCard() {
    static const std::vector<std::uint8_t> image = [] {
        cardtest::CardBuilder card;
        cardtest::SaveSpec spec;
        spec.name = "FIRST";
        spec.blocks = 2;
        card.add(spec);
        spec.name = "SECOND";
        spec.icons = 2;
        spec.blocks = 3;
        card.add(spec);
        return card.image();
    }();
    return image;
}

void CheckListing(const vmufs::Card& card) {
    std::size_t used = 0;
    std::vector<bool> seen(vmufs::kUserBlocks);
    for (const vmufs::Save& save : card.saves()) {
        for (const unsigned block : save.chain) {
            FUZZ_CHECK(block < vmufs::kUserBlocks);
            if (save.intact) {
                FUZZ_CHECK(!seen[block]);
                seen[block] = true;
            }
        }
        if (save.intact) FUZZ_CHECK(save.chain.size() == save.blocks);
        used += save.blocks;
        FUZZ_CHECK(card.icons(save).size() == save.icons);
    }
    if (card.passes()) FUZZ_CHECK(used + card.freeBlocks() == vmufs::kUserBlocks);
}

// Imports `save` into the base card; when the card takes it, it must still pass its check and
// give the save back as it went in.
void ImportIntoBase(const vmufs::SaveData& save) {
    vmufs::Card card = vmufs::Card::Read(BaseCard());
    const vmufs::ChangeResult result = card.importSave(save, true);
    FUZZ_CHECK(card.passes());
    if (!result.done) {
        FUZZ_CHECK(!result.refusal.empty());
        FUZZ_CHECK(card.image(vmufs::ByteOrder::Flash) == BaseCard());
        return;
    }
    const auto found = std::ranges::find_if(card.saves(), [&](const vmufs::Save& on) {
        return std::ranges::equal(on.rawName, save.name);
    });
    FUZZ_CHECK(found != card.saves().end());
    FUZZ_CHECK(card.saveBytes(*found) == save.bytes);
    const vmufs::ParsedSave again = vmufs::ParseDci(vmufs::MakeDci(card, *found));
    FUZZ_CHECK(again.save && again.save->bytes == save.bytes);
}

}  // namespace

// Input: a mode byte (its low two bits: 0 or 3 an image, 1 a .dci, 2 a .vms), then for an image the
// card's bytes (short inputs are padded with zeros; bit 7 of the mode byte asks for them to be read
// as a .vmu file, bit 6 as a .dcm file), for a .dci the file, for a .vms a byte saying whether a
// .vmi comes first (its 108 bytes), then the .vms file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t modeByte = data[0];
    std::span<const std::uint8_t> input(data + 1, size - 1);
    switch (modeByte & 0x03) {
        default: {  // kImage
            std::vector<std::uint8_t> image(vmufs::kImageBytes);
            std::copy_n(input.begin(), std::min(input.size(), image.size()), image.begin());
            std::optional<vmufs::ByteOrder> expected;
            if (modeByte & 0x80) expected = vmufs::ByteOrder::Flash;
            if (modeByte & 0x40) expected = vmufs::ByteOrder::Reversed;
            vmufs::Card card = vmufs::Card::Read(image, expected);
            CheckListing(card);
            FUZZ_CHECK(card.image(card.order()) == image);
            if (card.passes() && !card.saves().empty()) {
                const vmufs::Save first = card.saves().front();
                const vmufs::ParsedSave exported = vmufs::ParseDci(vmufs::MakeDci(card, first));
                FUZZ_CHECK(exported.save);
                FUZZ_CHECK(card.removeSave(first.name).done);
                FUZZ_CHECK(card.passes());
            }
            break;
        }
        case kDci: {
            const vmufs::ParsedSave parsed = vmufs::ParseDci(input);
            FUZZ_CHECK(parsed.save.has_value() != !parsed.error.empty());
            if (parsed.save) ImportIntoBase(*parsed.save);
            break;
        }
        case kVms: {
            std::optional<std::span<const std::uint8_t>> vmi;
            if (!input.empty()) {
                const bool withVmi = input[0] & 1;
                input = input.subspan(1);
                if (withVmi) {
                    vmi = input.first(std::min(input.size(), vmufs::kVmiBytes));
                    input = input.subspan(vmi->size());
                }
            }
            const vmufs::ParsedSave parsed = vmufs::ParseVms(input, vmi, "FUZZED", kNow);
            FUZZ_CHECK(parsed.save.has_value() != !parsed.error.empty());
            if (parsed.save) ImportIntoBase(*parsed.save);
            break;
        }
    }
    return 0;
}

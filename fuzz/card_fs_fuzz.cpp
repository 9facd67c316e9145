// The card file system on any input: a whole card image listed and checked, and single-save
// files (.dci, .vms with or without its .vmi) imported into a card. Besides not crashing, each
// result is checked against what must hold: a card that passes its check accounts for every
// user block, reading never changes the image, and changes keep the card passing with the
// save's bytes in place. The seeds in corpus/card_fs were made with testing/card_builder: the
// base card unchanged in both byte orders and with a looping chain, a broken root block and a
// save's header claiming more icons; .dci files of a data save and a game; a .vms with and
// without its .vmi.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "testing/card_builder.h"
#include "vmufs/card.h"
#include "vmufs/save_formats.h"

namespace {

enum Mode : std::uint8_t { kImage, kDci, kVms };

const vmufs::DateTime kNow{2025, 6, 1, 12, 0, 0};

// A card with a game, an animated save, a save on scattered blocks and one with a wrong CRC:
// the image that patches change.
const cardtest::CardBuilder& FullBase() {
    static const cardtest::CardBuilder card = [] {
        cardtest::CardBuilder card;
        cardtest::SavePlan plan;
        plan.name = "MINIGAME";
        plan.game = true;
        plan.blocks = 3;
        card.Add(plan);
        plan = {};
        plan.name = "ANIMATED";
        plan.blocks = 4;
        plan.icons = 3;
        plan.description = "\x83\x5C\x83\x6A\x83\x62\x83\x4E";
        card.Add(plan);
        plan = {};
        plan.name = "SCATTERED";
        plan.blocks = 2;
        plan.icons = 0;
        plan.at = {10, 150};
        card.Add(plan);
        plan = {};
        plan.name = "NOCRC";
        plan.icons = 0;
        plan.wrongCrc = true;
        card.Add(plan);
        return card;
    }();
    return card;
}

// Two small data saves, no game, so that both kinds of save can go in.
const std::vector<std::uint8_t>& BaseCard() {
    static const std::vector<std::uint8_t> image = [] {
        cardtest::CardBuilder card;
        cardtest::SavePlan plan;
        plan.name = "FIRST";
        plan.blocks = 2;
        card.Add(plan);
        plan.name = "SECOND";
        plan.icons = 2;
        plan.blocks = 3;
        card.Add(plan);
        return card.image();
    }();
    return image;
}

// Whole images are compared with memcmp: a loop over 131,072 bytes would be traced byte by
// byte and slow every run down.
bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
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
    }
    if (card.Passes()) FUZZ_CHECK(used + card.freeBlocks() == vmufs::kUserBlocks);
}

// Imports `save` into the base card; when the card takes it, it must still pass its check and
// give the save back as it went in.
void ImportIntoBase(const vmufs::SaveData& save) {
    static const vmufs::Card base = vmufs::Card::Read(BaseCard());
    vmufs::Card card = base;
    const vmufs::ChangeResult result = card.ImportSave(save, true);
    FUZZ_CHECK(card.Passes());
    if (!result.done) {
        FUZZ_CHECK(!result.refusal.empty());
        FUZZ_CHECK(SameBytes(card.Image(vmufs::ByteOrder::Flash), BaseCard()));
        return;
    }
    const auto found = std::ranges::find_if(card.saves(), [&](const vmufs::Save& on) {
        return std::ranges::equal(on.rawName, save.name);
    });
    FUZZ_CHECK(found != card.saves().end());
    FUZZ_CHECK(card.SaveBytes(*found) == save.bytes);
    const vmufs::ParsedSave again = vmufs::ParseDci(vmufs::MakeDci(card, *found));
    FUZZ_CHECK(again.save && again.save->bytes == save.bytes);
}

// The base card in one byte order, changed by the patches of one run and put back after it:
// a fresh copy of the card for every run would cost more than reading it. A patch is a 16-bit
// offset in units of two bytes (low byte first), a length byte and that many bytes; a patch
// cut short by the input's end stops there. Offsets are in flash order: in the reversed image
// the byte at flash offset i is at i ^ 3, as each group of four bytes is stored back to front.
class PatchedImage {
public:
    explicit PatchedImage(bool reversed)
        : base_(FullBase().image(reversed)), image_(base_), reversed_(reversed) {}

    std::span<const std::uint8_t> apply(std::span<const std::uint8_t> patches) {
        while (patches.size() >= 3) {
            const std::size_t offset = 2 * (patches[0] | patches[1] << 8);
            const std::size_t length = std::min<std::size_t>(patches[2], patches.size() - 3);
            const std::size_t end = std::min(offset + length, image_.size());
            for (std::size_t at = offset; at < end; ++at) {
                image_[reversed_ ? at ^ 3 : at] = patches[3 + at - offset];
            }
            changed_.push_back({offset & ~std::size_t{3}, (end + 3) & ~std::size_t{3}});
            patches = patches.subspan(3 + length);
        }
        return image_;
    }

    // Puts the base back where patches changed it (whole groups of four, in either order).
    void restore() {
        for (const auto& [begin, end] : changed_) {
            std::memcpy(image_.data() + begin, base_.data() + begin, end - begin);
        }
        changed_.clear();
    }

private:
    const std::vector<std::uint8_t> base_;
    std::vector<std::uint8_t> image_;
    bool reversed_;
    std::vector<std::pair<std::size_t, std::size_t>> changed_;
};

// The image of this run, patched; the base is put back when the run is over.
class ImageOfRun {
public:
    ImageOfRun(bool reversed, std::span<const std::uint8_t> patches)
        : patched_(reversed ? Reversed() : Flash()), bytes_(patched_.apply(patches)) {}
    ~ImageOfRun() { patched_.restore(); }
    ImageOfRun(const ImageOfRun&) = delete;
    ImageOfRun& operator=(const ImageOfRun&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    static PatchedImage& Flash() {
        static PatchedImage image(false);
        return image;
    }
    static PatchedImage& Reversed() {
        static PatchedImage image(true);
        return image;
    }

    PatchedImage& patched_;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

// Input: a mode byte, then what the mode takes. Its low two bits: 0 or 3 a whole card, made of
// a card with four saves changed by patches (see PatchedImage), in flash order or, with bit 5 set,
// reversed; bit 7 asks for the image to be read as a .vmu file, bit 6 as a .dcm file; bit 4
// for a save to be exported and removed; bits 2 and 3 choose the save whose icons are decoded.
// 1 a .dci file. 2 a .vms file, after a byte whose bit 0 says that its .vmi (108 bytes) comes
// first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t modeByte = data[0];
    std::span<const std::uint8_t> input(data + 1, size - 1);
    switch (modeByte & 0x03) {
        default: {  // kImage
            const ImageOfRun run(modeByte & 0x20, input);
            const std::span<const std::uint8_t> image = run.bytes();
            std::optional<vmufs::ByteOrder> expected;
            if (modeByte & 0x80) expected = vmufs::ByteOrder::Flash;
            if (modeByte & 0x40) expected = vmufs::ByteOrder::Reversed;
            vmufs::Card card = vmufs::Card::Read(image, expected);
            CheckListing(card);
            FUZZ_CHECK(SameBytes(card.Image(card.order()), image));
            // The icons of one save, and (bit 4) the changes: each costs a run more than the rest
            // of it, so not every run pays for them.
            if (!card.saves().empty()) {
                const vmufs::Save& save = card.saves()[(modeByte >> 2) % card.saves().size()];
                FUZZ_CHECK(card.Icons(save).size() == save.icons);
            }
            if ((modeByte & 0x10) && card.Passes() && !card.saves().empty()) {
                const vmufs::Save first = card.saves().front();
                const vmufs::ParsedSave exported = vmufs::ParseDci(vmufs::MakeDci(card, first));
                FUZZ_CHECK(exported.save);
                FUZZ_CHECK(card.RemoveSave(first.name).done);
                FUZZ_CHECK(card.Passes());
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

// A whole memory card in memory: its saves listed, its file system checked, and changes made to
// it. Nothing here touches a file or a device; the caller decides where an image comes from
// and where it goes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vmufs/byte_order.h"
#include "vmufs/card_layout.h"
#include "vmufs/problem.h"
#include "vmufs/save_header.h"
#include "vmufs/timestamp.h"

namespace vmufs {

enum class SaveType { Data, Game };

using SaveName = std::array<std::uint8_t, kNameBytes>;

struct Save {
    std::size_t entry = 0;  // its directory entry, 0 to kEntryCount - 1
    std::string name;       // decoded, without padding
    SaveName rawName{};
    SaveType type = SaveType::Data;
    unsigned firstBlock = 0;
    unsigned blocks = 0;  // as its entry says
    unsigned headerOffset = 0;
    bool copyProtected = false;
    std::optional<DateTime> created;
    std::vector<unsigned> chain;       // its blocks as far as they could be followed
    bool intact = false;               // the chain holds exactly `blocks` blocks, none in dispute
    std::optional<SaveHeader> header;  // for the card's icon file: its description only
    unsigned icons = 0;                // icons the save really holds
    bool iconFile = false;             // the card's icon file, ICONDATA_VMS
};

// The card's own icon, from its icon file: the colour icon when there is one, else the
// monochrome icon in black.
struct CardIcon {
    std::string description;
    bool colour = false;
    std::array<std::array<std::uint8_t, 4>, 16> palette{};     // red, green, blue, alpha
    std::array<std::uint8_t, kIconSide * kIconSide> pixels{};  // palette indices, row by row

    IconImage Image() const;
};

struct Colour {
    bool custom = false;  // false: the console's standard colour
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
};

// A save outside a card: what a .dci file, or a .vms file with its .vmi, holds.
struct SaveData {
    SaveName name{};
    SaveType type = SaveType::Data;
    bool copyProtected = false;
    BcdTime created{};
    std::vector<std::uint8_t> bytes;  // whole blocks
};

// A whole card in one piece of memory.
using CardBytes = std::array<std::uint8_t, kImageBytes>;

// A change refused says why.
struct ChangeResult {
    bool done = false;
    std::string refusal;
};

class Card {
public:
    // Reads `image` in whichever order it is, listing what can be read and checking the rest.
    // `expected` is the order the image's file name calls for: an image that reads right only
    // in the other order is read in that order, with a warning, and written back in it.
    static Card Read(std::span<const std::uint8_t> image,
                     std::optional<ByteOrder> expected = std::nullopt);

    bool formatted() const { return formatted_; }
    ByteOrder order() const { return order_; }
    unsigned freeBlocks() const { return freeBlocks_; }
    const std::optional<DateTime>& formatTime() const { return formatTime_; }
    const Colour& colour() const { return colour_; }
    // Blocks for saves as the root block counts them: 200, or up to 241 on a card whose hidden
    // blocks were unlocked.
    unsigned userBlocks() const { return userBlocks_; }
    const std::optional<CardIcon>& icon() const { return icon_; }
    const std::vector<Save>& saves() const { return saves_; }
    const std::vector<Problem>& problems() const { return problems_; }
    // No problem but warnings: the card may be written to a card.
    bool Passes() const;
    // Why import and removal are refused on this card, if they are: it fails its check, or
    // its hidden blocks are unlocked.
    std::optional<std::string> ChangeRefusal() const;

    const Save* Find(std::string_view name) const;
    // The whole card in `order`.
    CardBytes Image(ByteOrder order) const;
    // The save's directory entry and its blocks in chain order; the save must be intact.
    std::array<std::uint8_t, kEntryBytes> EntryBytes(const Save& save) const;
    std::vector<std::uint8_t> SaveBytes(const Save& save) const;
    std::vector<IconImage> Icons(const Save& save) const;
    // The save as a save file holds it, to put on another card; the save must be intact.
    SaveData ExtractSave(const Save& save) const;

    // Puts `save` into free blocks and a free directory entry, as the console does: a data
    // save from block 199 downwards, a game at block 0 onwards. With `replace`, a save of the
    // same name goes first. Refused, with the card unchanged, when the card fails its check,
    // there is no room or no free entry, the name is taken, or a second game would be added.
    ChangeResult ImportSave(const SaveData& save, bool replace);
    // Frees the save's chain and clears its entry; refused when the card fails its check.
    ChangeResult RemoveSave(std::string_view name);

private:
    Card() = default;
    void ReadFileSystem();
    void ReadRootBlock();
    // The steps of reading one directory entry's save, each adding the problems it finds.
    void ReadSave(std::size_t index);
    std::optional<Save> ReadEntry(std::size_t index);
    bool EntryIsSound(const Save& save);
    bool FollowChain(Save& save);
    bool ChainFitsEntry(const Save& save);
    bool GameLiesInPlace(const Save& save);
    void ReadHeader(Save& save);
    void ReadIconFile(Save& save);
    std::optional<DateTime> ReadDate(const std::uint8_t* bcd, const char* what,
                                     std::optional<std::string> save);
    void CheckDirectory();
    void CheckFat();
    void CountFreeBlocks();

    void AddProblem(ProblemKind kind, std::string message,
                    std::optional<std::string> save = std::nullopt);
    const std::uint8_t* BlockAt(unsigned number) const;
    std::uint8_t* BlockAt(unsigned number);
    std::vector<const std::uint8_t*> BlocksOf(const Save& save) const;
    unsigned FatEntry(unsigned number) const;
    void SetFatEntry(unsigned number, unsigned value);
    const std::uint8_t* EntryAt(std::size_t index) const;
    std::uint8_t* EntryAt(std::size_t index);
    // Reads the card again after a change; the change stands only if the card still passes.
    ChangeResult KeepIfSound(const CardBytes& before);

    // The image in flash order, held in place: a card is copied as a whole, and reading one
    // takes no allocation of its size. Filled by Read before anything looks at it.
    CardBytes flash_;
    std::optional<ByteOrder> expected_;
    bool formatted_ = false;
    ByteOrder order_ = ByteOrder::Flash;
    unsigned freeBlocks_ = 0;
    unsigned userBlocks_ = kUserBlocks;
    std::optional<CardIcon> icon_;
    std::optional<DateTime> formatTime_;
    Colour colour_;
    std::vector<Save> saves_;
    std::vector<Problem> problems_;
    // While the saves are read: the save (its index in saves_) each block's chain reached.
    static_assert(kEntryCount <= 256, "a save's index fits a byte");
    std::array<std::optional<std::uint8_t>, kBlockCount> owners_{};
};

// What a card write needs to know of an image before it goes to a card.
struct CardCheck {
    bool formatted = false;
    ByteOrder order = ByteOrder::Flash;
    std::vector<Problem> problems;
    bool Passes() const;
};

CardCheck CheckCardImage(std::span<const std::uint8_t> image,
                         std::optional<ByteOrder> expected = std::nullopt);

}  // namespace vmufs

// Changes to a card: a save imported into free blocks, a save removed.
#include <algorithm>
#include <cstring>

#include "vmufs/card.h"

namespace vmufs {

namespace {

// Trims like NameKey but returns a copy of its own. The text is the card's raw bytes, not decoded,
// so it serves for comparing names and not for showing them.
std::string NameText(const SaveName& name) {
    std::string text(reinterpret_cast<const char*>(name.data()), name.size());
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

ChangeResult Refused(std::string why) {
    return {false, std::move(why)};
}

}  // namespace

std::optional<std::string> Card::ChangeRefusal() const {
    if (!Passes()) return "The card has problems; it is not changed.";
    // Needed on its own because an unlocked card carries only a warning and so gets past Passes.
    if (userBlocks_ != kUserBlocks) {
        return "The card counts " + std::to_string(userBlocks_) +
               " user blocks, its hidden blocks unlocked; it is changed only with the console's " +
               std::to_string(kUserBlocks) + ".";
    }
    return std::nullopt;
}

// Works directly on flash_ and leaves saves_ as it was, so the iterators into saves_ stay valid
// until KeepIfSound reads the card again. Once flash_ may have changed, refusals must go through
// refuse, which puts the old bytes back.
ChangeResult Card::ImportSave(const SaveData& save, bool replace) {
    if (const auto refusal = ChangeRefusal()) return Refused(*refusal);
    const std::size_t blocks = save.bytes.size() / kBlockBytes;
    if (blocks == 0 || save.bytes.size() % kBlockBytes != 0 || blocks > kUserBlocks) {
        return Refused("The save does not consist of 1 to 200 whole blocks.");
    }
    const CardBytes before = flash_;
    const std::string name = NameText(save.name);
    const auto sameName =
        std::ranges::find(saves_, name, [](const Save& on) { return NameText(on.rawName); });
    auto refuse = [&](std::string why) {
        flash_ = before;
        return Refused(std::move(why));
    };
    if (sameName != saves_.end()) {
        if (!replace) return Refused("A save named " + sameName->name + " is already on the card.");
        // Freed before any space is looked for, so the new save can use the old one's blocks and
        // entry: on a full card, a 10-block save can be replaced by another of 10.
        for (const unsigned number : sameName->chain) SetFatEntry(number, kFatFree);
        std::memset(EntryAt(sameName->entry), 0, kEntryBytes);
    }
    const auto game = std::ranges::find(saves_, SaveType::Game, &Save::type);
    // saves_ still lists the save being replaced, so the last condition lets a game take the place
    // of a game of the same name.
    if (save.type == SaveType::Game && game != saves_.end() && game != sameName) {
        return refuse("The card already holds a game save, " + game->name +
                      "; it can hold only one.");
    }

    std::size_t index = 0;
    while (index < kEntryCount && EntryAt(index)[kEntryType] != kTypeNone) ++index;
    if (index == kEntryCount) return refuse("The card's directory has no free entry.");

    // As the console does: a game from block 0 upwards in one piece, data from block 199 down.
    std::vector<unsigned> chain;
    if (save.type == SaveType::Game) {
        for (unsigned number = 0; number < blocks; ++number) {
            if (FatEntry(number) != kFatFree) {
                return refuse("A game save needs blocks 0 to " + std::to_string(blocks - 1) +
                              " free; block " + std::to_string(number) + " is in use.");
            }
            chain.push_back(number);
        }
    } else {
        // The test compares before it decrements, so the body sees 199 down to 0 and the unsigned
        // counter is not used after it wraps. On an empty card a save of 3 blocks gets 199, 198,
        // 197; used blocks are stepped over.
        for (unsigned number = kUserBlocks; number-- > 0 && chain.size() < blocks;) {
            if (FatEntry(number) == kFatFree) chain.push_back(number);
        }
        if (chain.size() < blocks) {
            return refuse("The save needs " + std::to_string(blocks) + " blocks; the card has " +
                          std::to_string(chain.size()) + " free.");
        }
    }

    for (std::size_t i = 0; i < chain.size(); ++i) {
        std::memcpy(BlockAt(chain[i]), save.bytes.data() + i * kBlockBytes, kBlockBytes);
        // Each block names the next and the last gets the end mark: for a chain of 199, 198, entry
        // 199 holds 198 and entry 198 holds kFatLast.
        SetFatEntry(chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatLast);
    }
    std::uint8_t* at = EntryAt(index);
    std::memset(at, 0, kEntryBytes);
    at[kEntryType] = save.type == SaveType::Game ? kTypeGame : kTypeData;
    at[kEntryCopyProtect] = save.copyProtected ? kCopyProtected : 0;
    WriteU16(at + kEntryFirstBlock, chain.front());
    std::memcpy(at + kEntryName, save.name.data(), kNameBytes);
    std::memcpy(at + kEntryTime, save.created.data(), kTimeBytes);
    WriteU16(at + kEntrySize, blocks);
    // Must agree with EntryIsSound, which expects a game's header at block 1 and a data save's at
    // block 0.
    WriteU16(at + kEntryHeaderOffset, save.type == SaveType::Game ? 1 : 0);
    return KeepIfSound(before);
}

ChangeResult Card::RemoveSave(std::string_view name) {
    if (const auto refusal = ChangeRefusal()) return Refused(*refusal);
    const Save* save = Find(name);
    if (save == nullptr) return Refused("The card holds no save named " + std::string(name) + ".");
    const CardBytes before = flash_;
    // Only the FAT and the entry change; the save's contents stay in their blocks until something
    // overwrites them. The pointer save is good up to KeepIfSound, which may replace saves_.
    for (const unsigned number : save->chain) SetFatEntry(number, kFatFree);
    std::memset(EntryAt(save->entry), 0, kEntryBytes);
    return KeepIfSound(before);
}

ChangeResult Card::KeepIfSound(const CardBytes& before) {
    // Read from an image in the card's own order, with the same expectation, so that order_ and
    // any byte-order warning come out as they were.
    Card changed = Read(Image(order_), expected_);
    if (changed.Passes()) {
        *this = std::move(changed);
        return {true, {}};
    }
    // There is a problem to find here: a change does not touch the root block, so the format mark
    // still stands and Passes can only have failed on a problem that is no warning.
    const std::string why = std::ranges::find_if(changed.problems(), [](const Problem& p) {
                                return !p.IsWarning();
                            })->message;
    // Restoring the bytes is enough, because the other members were not touched by the change and
    // still describe them.
    flash_ = before;
    return Refused("The change would leave the card inconsistent: " + why);
}

}  // namespace vmufs

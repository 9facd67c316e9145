#include "vmufs/card.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "vmufs/text.h"

namespace vmufs {

namespace {

std::string Number(std::size_t value) {
    return std::to_string(value);
}

std::string BlockText(std::size_t blocks) {
    return Number(blocks) + (blocks == 1 ? " block" : " blocks");
}

// The name with its padding, for comparing names as the card stores them.
std::string_view NameKey(const SaveName& name) {
    std::string_view key(reinterpret_cast<const char*>(name.data()), name.size());
    while (!key.empty() && (key.back() == '\0' || key.back() == ' ')) key.remove_suffix(1);
    return key;
}

}  // namespace

Card Card::Read(std::span<const std::uint8_t> image, std::optional<ByteOrder> expected) {
    Card card;
    card.expected_ = expected;
    card.order_ = expected.value_or(ByteOrder::Flash);
    if (image.size() != kImageBytes) {
        card.flash_.fill(0);
        card.addProblem(ProblemKind::Layout, "The image holds " + Number(image.size()) +
                                                 " bytes; a card holds " + Number(kImageBytes) +
                                                 ".");
        return card;
    }
    const std::optional<ByteOrder> detected = DetectByteOrder(image);
    if (detected) card.order_ = *detected;
    if (card.order_ == ByteOrder::Reversed) {
        ReverseWordGroups(image, card.flash_);
    } else {
        std::memcpy(card.flash_.data(), image.data(), kImageBytes);
    }

    const std::uint8_t* root = card.block(kRootBlock);
    card.formatted_ = std::all_of(root, root + kFormatMarkBytes,
                                  [](std::uint8_t byte) { return byte == kFormatMark; });
    if (!card.formatted_) {
        card.addProblem(ProblemKind::Unformatted, "The card is not formatted.");
        return card;
    }
    if (!detected) {
        card.addProblem(ProblemKind::Layout,
                        "The root block and the FAT do not show the layout of a 128 KiB card in "
                        "either byte order.");
    } else if (expected && *expected != *detected) {
        card.addProblem(
            ProblemKind::ByteOrder,
            std::string("The bytes are in ") + ByteOrderName(*detected) +
                " order, but the file's name calls for " + ByteOrderName(*expected) + " order" +
                (*detected == ByteOrder::Reversed ? " (the image is of a .dcm file)."
                                                  : " (the image is of a .vmu or .bin file)."));
    }
    card.readFileSystem();
    return card;
}

void Card::readFileSystem() {
    const std::uint8_t* root = block(kRootBlock);
    struct Field {
        std::size_t offset;
        unsigned value;
        const char* what;
    };
    for (const Field& field :
         {Field{kRootFatBlock, kFatBlock, "FAT block"}, Field{kRootFatSize, kFatBlocks, "FAT size"},
          Field{kRootDirectoryBlock, kDirectoryFirstBlock, "directory block"},
          Field{kRootDirectorySize, kDirectoryBlocks, "directory size"}}) {
        const unsigned value = ReadU16(root + field.offset);
        if (value != field.value) {
            addProblem(ProblemKind::Layout, std::string("The root block gives ") + field.what +
                                                " " + Number(value) + " instead of " +
                                                Number(field.value) + ".");
        }
    }
    const unsigned userBlocks = ReadU16(root + kRootUserBlocks);
    if (userBlocks > kUserBlocks && userBlocks <= kMostUserBlocks) {
        userBlocks_ = userBlocks;
        problems_.push_back({ProblemKind::Layout,
                             "The root block counts " + Number(userBlocks) +
                                 " user blocks, more than the console's " + Number(kUserBlocks) +
                                 ": its hidden blocks were unlocked by another tool.",
                             std::nullopt, true});
    } else if (userBlocks != kUserBlocks) {
        addProblem(ProblemKind::Layout, "The root block gives number of user blocks " +
                                            Number(userBlocks) + " instead of " +
                                            Number(kUserBlocks) + ".");
    }
    formatTime_ = readDate(root + kRootFormatTime, "The format date", std::nullopt);
    colour_ = {root[kRootCustomColour] == 1, root[kRootColour + 2], root[kRootColour + 1],
               root[kRootColour], root[kRootColour + 3]};

    std::vector<int> owner(kBlockCount, -1);
    for (std::size_t index = 0; index < kEntryCount; ++index) readSave(index, owner);

    if (std::ranges::count(saves_, SaveType::Game, &Save::type) > 1) {
        addProblem(ProblemKind::Directory, "The card holds more than one game save.");
    }
    std::map<std::string_view, int> names;
    for (const Save& save : saves_) {
        if (++names[NameKey(save.rawName)] == 2) {
            addProblem(ProblemKind::Directory, "Two saves have the same name.", save.name);
        }
    }
    checkFat(owner);
    freeBlocks_ = 0;
    for (unsigned number = 0; number < userBlocks_; ++number) {
        if (fat(number) == kFatFree) ++freeBlocks_;
    }
}

void Card::readSave(std::size_t index, std::vector<int>& owner) {
    const std::uint8_t* at = entry(index);
    if (at[kEntryType] == kTypeNone) return;
    if (at[kEntryType] != kTypeData && at[kEntryType] != kTypeGame) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", at[kEntryType]);
        addProblem(ProblemKind::Directory,
                   "Directory entry " + Number(index) + " has the unknown type " + type + ".");
        return;
    }
    Save save;
    save.entry = index;
    std::memcpy(save.rawName.data(), at + kEntryName, kNameBytes);
    save.name = DecodeText(save.rawName);
    save.type = at[kEntryType] == kTypeGame ? SaveType::Game : SaveType::Data;
    save.copyProtected = at[kEntryCopyProtect] == kCopyProtected;
    save.firstBlock = ReadU16(at + kEntryFirstBlock);
    save.blocks = ReadU16(at + kEntrySize);
    save.headerOffset = ReadU16(at + kEntryHeaderOffset);
    save.created = readDate(at + kEntryTime, "Its date", save.name);
    save.iconFile = save.type == SaveType::Data &&
                    std::string_view(reinterpret_cast<const char*>(save.rawName.data()),
                                     kNameBytes) == kIconFileName;
    const std::string& name = save.name;
    const unsigned wantedHeader = save.type == SaveType::Game ? 1 : 0;

    bool sound = true;
    if (save.blocks == 0 || save.blocks > userBlocks_) {
        addProblem(ProblemKind::Directory,
                   "The entry gives a size of " + BlockText(save.blocks) + ".", name);
        sound = false;
    }
    if (save.headerOffset != wantedHeader) {
        addProblem(ProblemKind::Directory,
                   "The entry puts the header at block " + Number(save.headerOffset) +
                       " of the save instead of " + Number(wantedHeader) + ".",
                   name);
        sound = false;
    }
    if (save.firstBlock >= userBlocks_) {
        addProblem(ProblemKind::Directory,
                   "The entry points at block " + Number(save.firstBlock) +
                       ", which is not a block for saves.",
                   name);
        saves_.push_back(std::move(save));
        return;
    }

    // Follow the chain to its end, whatever the entry says its size is.
    unsigned number = save.firstBlock;
    while (true) {
        if (number >= userBlocks_) {
            addProblem(ProblemKind::Chain,
                       "The chain runs off the blocks for saves, to " +
                           (number < kBlockCount ? "block " + Number(number)
                                                 : "the value " + Number(number)) +
                           ".",
                       name);
            sound = false;
            break;
        }
        if (owner[number] == static_cast<int>(saves_.size())) {
            addProblem(ProblemKind::Chain, "The chain loops back to block " + Number(number) + ".",
                       name);
            sound = false;
            break;
        }
        if (owner[number] >= 0) {
            addProblem(ProblemKind::SharedBlock,
                       "Block " + Number(number) + " also belongs to " +
                           saves_[static_cast<std::size_t>(owner[number])].name + ".",
                       name);
            saves_[static_cast<std::size_t>(owner[number])].intact = false;
            sound = false;
            break;
        }
        owner[number] = static_cast<int>(saves_.size());
        save.chain.push_back(number);
        const unsigned next = fat(number);
        if (next == kFatLast) break;
        if (next == kFatFree) {
            addProblem(ProblemKind::Fat,
                       "Block " + Number(number) + " is in use, but free in the FAT.", name);
            sound = false;
            break;
        }
        number = next;
    }
    if (sound && save.chain.size() != save.blocks) {
        addProblem(ProblemKind::Chain,
                   save.chain.size() < save.blocks
                       ? "The chain ends after " + BlockText(save.chain.size()) +
                             "; the entry says " + BlockText(save.blocks) + "."
                       : "The chain holds " + BlockText(save.chain.size()) +
                             ", more than the entry's " + BlockText(save.blocks) + ".",
                   name);
        sound = false;
    }
    if (sound && save.type == SaveType::Game) {
        for (std::size_t i = 0; i < save.chain.size(); ++i) {
            if (save.chain[i] != i) {
                addProblem(
                    ProblemKind::Chain,
                    "A game save must lie in blocks 0 to " + Number(save.blocks - 1) + " in order.",
                    name);
                sound = false;
                break;
            }
        }
    }
    save.intact = sound;

    if (save.iconFile) {
        readIconFile(save);
    } else {
        readSaveHeader(save);
    }
    saves_.push_back(std::move(save));
}

void Card::readSaveHeader(Save& save) {
    const std::string& name = save.name;
    // The header, wherever the chain reaches it.
    if (save.headerOffset < save.chain.size()) {
        const std::span<const std::uint8_t> header(block(save.chain[save.headerOffset]),
                                                   kBlockBytes);
        save.header = ReadSaveHeader(header);
        const std::size_t room = (save.chain.size() - save.headerOffset) * kBlockBytes;
        const std::optional<std::size_t> art = HeaderAndArtBytes(*save.header);
        save.icons = IconsHeld(*save.header, room);
        if (!art) {
            addProblem(ProblemKind::Header,
                       "The header names the unknown eye-catch type " +
                           Number(save.header->eyecatchType) + ".",
                       name);
        } else if (save.icons != save.header->iconCount) {
            addProblem(ProblemKind::Header,
                       "The header names " + Number(save.header->iconCount) +
                           " icons, more than the save holds.",
                       name);
        }
        if (art && save.type == SaveType::Data && save.intact) {
            const std::size_t length = *art + save.header->dataBytes;
            if (length > room) {
                addProblem(ProblemKind::Header,
                           "The header gives the save " + Number(length) + " bytes; it holds " +
                               Number(room) + ".",
                           name);
            } else if (SaveCrc(blocksOf(save), length) != save.header->crc) {
                addProblem(ProblemKind::Crc, "The save's CRC does not match its contents.", name);
            }
        }
    }
}

// The icon file has a layout of its own: a description, then where its icons are.
void Card::readIconFile(Save& save) {
    if (save.chain.empty()) return;
    const std::vector<std::uint8_t> bytes = saveBytes(save);
    const std::uint8_t* at = bytes.data();
    SaveHeader header;
    header.vmuDescription = DecodeText(std::span(at + kIconFileDescription, 16));
    save.header = header;
    const std::size_t monochrome = ReadU32(at + kIconFileMonochrome);
    const std::size_t colour = ReadU32(at + kIconFileColour);
    auto outside = [&](std::size_t offset, std::size_t size, const char* what) {
        if (offset >= kIconFileHeaderBytes && offset + size <= bytes.size()) return false;
        addProblem(ProblemKind::Header,
                   std::string("The card's icon file gives its ") + what + " icon at byte " +
                       Number(offset) + "; it holds " + Number(bytes.size()) + " bytes.",
                   save.name);
        return true;
    };
    if (outside(monochrome, kMonochromeIconBytes, "monochrome") ||
        (colour != 0 && outside(colour, kPaletteBytes + kIconBytes, "colour")) || !save.intact) {
        return;
    }
    CardIcon icon;
    icon.description = header.vmuDescription;
    icon.colour = colour != 0;
    if (icon.colour) {
        icon.palette = DecodePalette(std::span(at + colour, kPaletteBytes));
        for (std::size_t i = 0; i < kIconBytes; ++i) {
            const std::uint8_t pair = at[colour + kPaletteBytes + i];
            icon.pixels[2 * i] = pair >> 4;  // the high nybble is the left pixel
            icon.pixels[2 * i + 1] = pair & 0xF;
        }
    } else {
        icon.palette[1] = {0, 0, 0, 0xFF};  // 1 is black, 0 transparent
        for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
            icon.pixels[i] = at[monochrome + i / 8] >> (7 - i % 8) & 1;
        }
    }
    icon_ = icon;
}

std::optional<DateTime> Card::readDate(const std::uint8_t* bcd, const char* what,
                                       std::optional<std::string> save) {
    std::optional<DateTime> date = DecodeBcdTime(std::span(bcd, kTimeBytes));
    // Cards from some other tools carry the century byte 0x1A, which is no BCD number: the
    // date cannot be read, but the card is not damaged by it.
    if (!date && bcd[0] == 0x1A) {
        addProblem(ProblemKind::Date,
                   std::string(what) +
                       " carries the century byte 0x1A, which is no BCD number; it is not shown.",
                   std::move(save));
    }
    return date;
}

void Card::checkFat(const std::vector<int>& owner) {
    // The system files: root block and FAT alone, the directory chained downwards.
    for (unsigned number = kDirectoryLastBlock; number < kBlockCount; ++number) {
        const unsigned wanted =
            number == kRootBlock || number == kFatBlock || number == kDirectoryLastBlock
                ? kFatLast
                : number - 1;
        if (fat(number) != wanted) {
            addProblem(ProblemKind::Fat, "The FAT entry of system block " + Number(number) +
                                             " is " + Number(fat(number)) + " instead of " +
                                             Number(wanted) + ".");
        }
    }
    for (unsigned number = 0; number < userBlocks_; ++number) {
        if (owner[number] < 0 && fat(number) != kFatFree) {
            addProblem(ProblemKind::Fat,
                       "Block " + Number(number) + " is in use in the FAT, but no save holds it.");
        }
    }
}

void Card::addProblem(ProblemKind kind, std::string message, std::optional<std::string> save) {
    problems_.push_back({kind, std::move(message), std::move(save)});
}

const std::uint8_t* Card::block(unsigned number) const {
    return flash_.data() + number * kBlockBytes;
}

std::uint8_t* Card::block(unsigned number) {
    return flash_.data() + number * kBlockBytes;
}

unsigned Card::fat(unsigned number) const {
    return ReadU16(block(kFatBlock) + 2 * number);
}

void Card::setFat(unsigned number, unsigned value) {
    WriteU16(block(kFatBlock) + 2 * number, value);
}

const std::uint8_t* Card::entry(std::size_t index) const {
    return block(kDirectoryFirstBlock - static_cast<unsigned>(index / kEntriesPerBlock)) +
           index % kEntriesPerBlock * kEntryBytes;
}

std::uint8_t* Card::entry(std::size_t index) {
    return const_cast<std::uint8_t*>(std::as_const(*this).entry(index));
}

bool Card::passes() const {
    return formatted_ && std::ranges::all_of(problems_, &Problem::warning);
}

const Save* Card::find(std::string_view name) const {
    const auto found = std::ranges::find(saves_, name, &Save::name);
    return found == saves_.end() ? nullptr : &*found;
}

CardBytes Card::image(ByteOrder order) const {
    if (order == ByteOrder::Flash) return flash_;
    CardBytes bytes;
    ReverseWordGroups(flash_, bytes);
    return bytes;
}

std::array<std::uint8_t, kEntryBytes> Card::entryBytes(const Save& save) const {
    std::array<std::uint8_t, kEntryBytes> bytes{};
    const std::uint8_t* at = entry(save.entry);
    std::copy(at, at + kEntryBytes, bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> Card::saveBytes(const Save& save) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(save.chain.size() * kBlockBytes);
    for (const unsigned number : save.chain) {
        bytes.insert(bytes.end(), block(number), block(number) + kBlockBytes);
    }
    return bytes;
}

std::vector<const std::uint8_t*> Card::blocksOf(const Save& save) const {
    std::vector<const std::uint8_t*> blocks;
    for (const unsigned number : save.chain) blocks.push_back(block(number));
    return blocks;
}

std::vector<IconImage> Card::icons(const Save& save) const {
    std::vector<IconImage> images;
    if (save.icons == 0) return images;
    const std::vector<std::uint8_t> bytes = saveBytes(save);
    const auto header = std::span(bytes).subspan(save.headerOffset * kBlockBytes);
    for (unsigned index = 0; index < save.icons; ++index) {
        images.push_back(DecodeIcon(header, index));
    }
    return images;
}

IconImage CardIcon::image() const {
    IconImage image{};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::ranges::copy(palette[pixels[i]], image.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    return image;
}

bool CardCheck::passes() const {
    return formatted && std::ranges::all_of(problems, &Problem::warning);
}

CardCheck CheckCardImage(std::span<const std::uint8_t> image, std::optional<ByteOrder> expected) {
    Card card = Card::Read(image, expected);
    return {card.formatted(), card.order(), card.problems()};
}

}  // namespace vmufs

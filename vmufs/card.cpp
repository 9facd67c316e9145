/*
 * Turns a raw memory card image into a checked list of saves and copies bytes back out of it.
 * Card::Read settles the byte order, keeps the image in flash order in flash_, then goes through
 * the root block, the directory entries and the whole-card checks. That order matters, since later
 * steps rely on what earlier ones left in userBlocks_, saves_ and owners_. On a formatted card a
 * fault does not stop the reading; faults gather in problems_, and Passes judges the card by them.
 * The lookups and copies further down work from flash_ and from the chains collected while
 * reading.
 */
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

// The name with its padding, for comparing names as the card stores them.
std::string_view NameKey(const SaveName& name) {
    // The view looks into the caller's array and must not outlive it. Trailing zeros and spaces
    // are dropped, so a name padded with zeros and the same name padded with spaces give equal
    // keys; a name of nothing but padding gives an empty key.
    std::string_view key(reinterpret_cast<const char*>(name.data()), name.size());
    while (!key.empty() && (key.back() == '\0' || key.back() == ' ')) key.remove_suffix(1);
    return key;
}

}  // namespace

// An image of the wrong size or without the format mark still yields a Card, with no saves and one
// problem, so callers learn of failure from Passes and problems, not from an exception.
Card Card::Read(std::span<const std::uint8_t> image, std::optional<ByteOrder> expected) {
    Card card;
    card.expected_ = expected;
    card.order_ = expected.value_or(ByteOrder::Flash);
    if (image.size() != kImageBytes) {
        // flash_ has no initial value of its own, so it is zeroed here; otherwise Image on this
        // card would read indeterminate bytes.
        card.flash_.fill(0);
        card.AddProblem(ProblemKind::Layout, "The image holds " + Number(image.size()) +
                                                 " bytes; a card holds " + Number(kImageBytes) +
                                                 ".");
        return card;
    }
    const std::optional<ByteOrder> detected = DetectByteOrder(image);
    // What the image shows outranks what the caller expected. Only when neither order can be
    // recognised does the expected order stand, or flash order when none was given.
    if (detected) card.order_ = *detected;
    if (card.order_ == ByteOrder::Reversed) {
        ReverseWordGroups(image, card.flash_);
    } else {
        std::memcpy(card.flash_.data(), image.data(), kImageBytes);
    }

    const std::uint8_t* root = card.BlockAt(kRootBlock);
    card.formatted_ = std::all_of(root, root + kFormatMarkBytes,
                                  [](std::uint8_t byte) { return byte == kFormatMark; });
    // Without the mark the FAT and directory hold nothing meaningful, so reading stops before they
    // could add problems of their own.
    if (!card.formatted_) {
        card.AddProblem(ProblemKind::Unformatted, "The card is not formatted.");
        return card;
    }
    // Reading goes on even so: ReadRootBlock and CheckFat then name the particular fields and FAT
    // entries that are off.
    if (!detected) {
        card.AddProblem(ProblemKind::Layout,
                        "The root block and the FAT do not show the layout of a 128 KiB card in "
                        "either byte order.");
    } else if (expected && *expected != *detected) {
        // The card itself says which order it is in (a .dcm file renamed .bin): it is read,
        // and written back, in that order.
        card.problems_.push_back(
            {ProblemKind::ByteOrder,
             std::string("The bytes are in ") + ByteOrderName(*detected) +
                 " order, though the file's name calls for " + ByteOrderName(*expected) + " order" +
                 (*detected == ByteOrder::Reversed ? " (the image is of a .dcm file)."
                                                   : " (the image is of a .vmu or .bin file)."),
             std::nullopt, true});
    }
    card.ReadFileSystem();
    return card;
}

// The root block comes first because userBlocks_ bounds each chain. All entries are read before
// the two checks, because CheckFat can only call a block unclaimed once every save has had its
// chance to claim it in owners_.
void Card::ReadFileSystem() {
    ReadRootBlock();
    owners_.fill(std::nullopt);
    for (std::size_t index = 0; index < kEntryCount; ++index) ReadSave(index);
    CheckDirectory();
    CheckFat();
    CountFreeBlocks();
}

void Card::ReadRootBlock() {
    const std::uint8_t* root = BlockAt(kRootBlock);
    struct Field {
        std::size_t offset;
        unsigned value;
        const char* what;
    };
    // These four fields are compared, not used: BlockAt, FatEntry and EntryAt go by the constants
    // whatever the root block says, so a wrong value here adds a problem but cannot send a read
    // elsewhere.
    for (const Field& field :
         {Field{kRootFatBlock, kFatBlock, "FAT block"}, Field{kRootFatSize, kFatBlocks, "FAT size"},
          Field{kRootDirectoryBlock, kDirectoryFirstBlock, "directory block"},
          Field{kRootDirectorySize, kDirectoryBlocks, "directory size"}}) {
        const unsigned value = ReadU16(root + field.offset);
        if (value != field.value) {
            AddProblem(ProblemKind::Layout, std::string("The root block gives ") + field.what +
                                                " " + Number(value) + " instead of " +
                                                Number(field.value) + ".");
        }
    }
    const unsigned userBlocks = ReadU16(root + kRootUserBlocks);
    // With 200 as the console's count and 241 as the most, 241 is accepted with a warning and
    // widens userBlocks_, while 242 or 150 is a problem and leaves userBlocks_ at 200. The upper
    // bound also keeps the block numbers used to index owners_ inside the array.
    if (userBlocks > kUserBlocks && userBlocks <= kMostUserBlocks) {
        userBlocks_ = userBlocks;
        problems_.push_back({ProblemKind::Layout,
                             "The root block counts " + Number(userBlocks) +
                                 " user blocks, more than the console's " + Number(kUserBlocks) +
                                 ": its hidden blocks were unlocked by another tool.",
                             std::nullopt, true});
    } else if (userBlocks != kUserBlocks) {
        AddProblem(ProblemKind::Layout, "The root block gives number of user blocks " +
                                            Number(userBlocks) + " instead of " +
                                            Number(kUserBlocks) + ".");
    }
    formatTime_ = ReadDate(root + kRootFormatTime, "The format date", std::nullopt);
    // The card stores the colour as blue, green, red, alpha, so the offsets run 2, 1, 0, 3 to fill
    // the red, green, blue, alpha of Colour.
    colour_ = {root[kRootCustomColour] == 1, root[kRootColour + 2], root[kRootColour + 1],
               root[kRootColour], root[kRootColour + 3]};
}

// A save with faults is still listed, with intact left false, so a caller can show it. It joins
// saves_ only at the end, and FollowChain counts on that: until then saves_.size() is the index
// this save is going to have.
void Card::ReadSave(std::size_t index) {
    std::optional<Save> save = ReadEntry(index);
    if (!save) return;
    bool sound = EntryIsSound(*save);
    // A first block out of range leaves nothing to follow, so the save is listed with an empty
    // chain and no header.
    if (save->firstBlock >= userBlocks_) {
        AddProblem(ProblemKind::Directory,
                   "The entry points at block " + Number(save->firstBlock) +
                       ", which is not a block for saves.",
                   save->name);
        saves_.push_back(std::move(*save));
        return;
    }
    // The chain is followed to its end, whatever the entry says its size is.
    sound = FollowChain(*save) && sound;
    // The last two checks are skipped once a fault is known, since a chain cut short would only
    // bring further complaints from the same cause. The flag is not final yet: a later save whose
    // chain runs into this one clears it.
    save->intact = sound && ChainFitsEntry(*save) && GameLiesInPlace(*save);
    if (save->iconFile) {
        ReadIconFile(*save);
    } else {
        ReadHeader(*save);
    }
    saves_.push_back(std::move(*save));
}

// The entry's fields; nothing for a free entry or one of an unknown type.
std::optional<Save> Card::ReadEntry(std::size_t index) {
    const std::uint8_t* at = EntryAt(index);
    // A free entry is skipped, not taken as the end of the directory, so saves listed after a gap
    // are still found.
    if (at[kEntryType] == kTypeNone) return std::nullopt;
    if (at[kEntryType] != kTypeData && at[kEntryType] != kTypeGame) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", at[kEntryType]);
        AddProblem(ProblemKind::Directory,
                   "Directory entry " + Number(index) + " has the unknown type " + type + ".");
        return std::nullopt;
    }
    Save save;
    save.entry = index;
    // Both forms of the name are kept: the raw bytes for comparing and for writing to another
    // card, the decoded text for messages and Find.
    std::memcpy(save.rawName.data(), at + kEntryName, kNameBytes);
    save.name = DecodeText(save.rawName);
    save.type = at[kEntryType] == kTypeGame ? SaveType::Game : SaveType::Data;
    save.copyProtected = at[kEntryCopyProtect] == kCopyProtected;
    save.firstBlock = ReadU16(at + kEntryFirstBlock);
    save.blocks = ReadU16(at + kEntrySize);
    save.headerOffset = ReadU16(at + kEntryHeaderOffset);
    save.created = ReadDate(at + kEntryTime, "Its date", save.name);
    // The comparison covers the full width of the name field, padding included, and a game save of
    // that name does not count.
    save.iconFile = save.type == SaveType::Data &&
                    std::string_view(reinterpret_cast<const char*>(save.rawName.data()),
                                     kNameBytes) == kIconFileName;
    return save;
}

// Its size and the place of its header.
bool Card::EntryIsSound(const Save& save) {
    // Both checks run even if the first fails, so one bad entry can report two problems.
    bool sound = true;
    if (save.blocks == 0 || save.blocks > userBlocks_) {
        AddProblem(ProblemKind::Directory,
                   "The entry gives a size of " + BlockText(save.blocks) + ".", save.name);
        sound = false;
    }
    const unsigned wantedHeader = save.type == SaveType::Game ? 1 : 0;
    if (save.headerOffset != wantedHeader) {
        AddProblem(ProblemKind::Directory,
                   "The entry puts the header at block " + Number(save.headerOffset) +
                       " of the save instead of " + Number(wantedHeader) + ".",
                   save.name);
        sound = false;
    }
    return sound;
}

// Collects the save's chain from its first block, claiming each block for it, up to its last
// block or the first fault: a block outside the saves' blocks, a loop, a block another save
// holds (which then is not intact either), or a block the FAT calls free.
bool Card::FollowChain(Save& save) {
    // The loop is bound to end: each turn either returns or claims a block that had no owner, and
    // only userBlocks_ blocks can be claimed. For a chain 199, 198, 199 the first two turns claim
    // 199 and 198, and the third finds 199 already held by this save and reports the loop.
    const std::size_t self = saves_.size();
    unsigned number = save.firstBlock;
    while (true) {
        // This test comes before owners_ is indexed, because a FAT value can be larger than the
        // array. On the first turn it holds already, as ReadSave has checked firstBlock.
        if (number >= userBlocks_) {
            AddProblem(ProblemKind::Chain,
                       "The chain runs off the blocks for saves, to " +
                           (number < kBlockCount ? "block " + Number(number)
                                                 : "the value " + Number(number)) +
                           ".",
                       save.name);
            return false;
        }
        const std::optional<std::uint8_t> owner = owners_[number];
        if (owner == self) {
            AddProblem(ProblemKind::Chain, "The chain loops back to block " + Number(number) + ".",
                       save.name);
            return false;
        }
        if (owner) {
            AddProblem(ProblemKind::SharedBlock,
                       "Block " + Number(number) + " also belongs to " + saves_[*owner].name + ".",
                       save.name);
            // The earlier save keeps the block in owners_ but loses intact as well, since nothing
            // here tells which of the two really owns it. The block is not added to the later
            // save's chain.
            saves_[*owner].intact = false;
            return false;
        }
        // Claimed before the FAT is consulted, so a block the FAT calls free still belongs to this
        // save's chain and is copied with it.
        owners_[number] = static_cast<std::uint8_t>(self);
        save.chain.push_back(number);
        const unsigned next = FatEntry(number);
        if (next == kFatLast) return true;
        if (next == kFatFree) {
            AddProblem(ProblemKind::Fat,
                       "Block " + Number(number) + " is in use, but free in the FAT.", save.name);
            return false;
        }
        number = next;
    }
}

bool Card::ChainFitsEntry(const Save& save) {
    // The chain counts as the truth about what is held, the entry as a claim: a chain of 3 blocks
    // against an entry of 5 is reported as ending early, 5 against 3 as holding too much.
    if (save.chain.size() == save.blocks) return true;
    AddProblem(ProblemKind::Chain,
               save.chain.size() < save.blocks
                   ? "The chain ends after " + BlockText(save.chain.size()) + "; the entry says " +
                         BlockText(save.blocks) + "."
                   : "The chain holds " + BlockText(save.chain.size()) +
                         ", more than the entry's " + BlockText(save.blocks) + ".",
               save.name);
    return false;
}

// A game save lies in blocks 0 onwards, in order.
bool Card::GameLiesInPlace(const Save& save) {
    if (save.type != SaveType::Game) return true;
    for (std::size_t i = 0; i < save.chain.size(); ++i) {
        if (save.chain[i] != i) {
            AddProblem(
                ProblemKind::Chain,
                "A game save must lie in blocks 0 to " + Number(save.blocks - 1) + " in order.",
                save.name);
            return false;
        }
    }
    return true;
}

void Card::ReadHeader(Save& save) {
    // This reference feeds the messages below; the save must not be moved into saves_ until this
    // method is done.
    const std::string& name = save.name;
    // The header, wherever the chain reaches it.
    if (save.headerOffset >= save.chain.size()) return;
    const std::span<const std::uint8_t> header(BlockAt(save.chain[save.headerOffset]), kBlockBytes);
    save.header = ReadSaveHeader(header);
    // Space from the header block to the end of the chain: a game of 5 blocks with its header at
    // block 1 has 4 blocks of room. The check above ensures at least one block.
    const std::size_t room = (save.chain.size() - save.headerOffset) * kBlockBytes;
    const std::optional<std::size_t> art = HeaderAndArtBytes(*save.header);
    save.icons = IconsHeld(*save.header, room);
    if (!art) {
        AddProblem(ProblemKind::Header,
                   "The header names the unknown eye-catch type " +
                       Number(save.header->eyecatchType) + ".",
                   name);
    } else if (save.icons != save.header->iconCount) {
        AddProblem(ProblemKind::Header,
                   "The header names " + Number(save.header->iconCount) +
                       " icons, more than the save holds.",
                   name);
    }
    // The CRC is checked for data saves only, and only on an intact chain; with blocks missing or
    // in dispute a mismatch would merely repeat the chain's fault. The length test comes first so
    // that SaveCrc is not asked to run past the last block.
    if (art && save.type == SaveType::Data && save.intact) {
        const std::size_t length = *art + save.header->dataBytes;
        if (length > room) {
            AddProblem(ProblemKind::Header,
                       "The header gives the save " + Number(length) + " bytes; it holds " +
                           Number(room) + ".",
                       name);
        } else if (SaveCrc(BlocksOf(save), length) != save.header->crc) {
            AddProblem(ProblemKind::Crc, "The save's CRC does not match its contents.", name);
        }
    }
}

// The icon file has a layout of its own: a description, then where its icons are.
void Card::ReadIconFile(Save& save) {
    // At least one block is needed, as the description and the two offsets are read before any
    // bounds check.
    if (save.chain.empty()) return;
    const std::vector<std::uint8_t> bytes = SaveBytes(save);
    const std::uint8_t* at = bytes.data();
    SaveHeader header;
    header.vmuDescription = DecodeText(std::span(at + kIconFileDescription, 16));
    // Stored before the icons are checked, so the description remains available when an offset
    // turns out to be wrong.
    save.header = header;
    const std::size_t monochrome = ReadU32(at + kIconFileMonochrome);
    const std::size_t colour = ReadU32(at + kIconFileColour);
    // An offset must lie past the file's own header and the whole icon must end within the save.
    // The lambda reports the problem itself and returns true when the icon cannot be read.
    auto outside = [&](std::size_t offset, std::size_t size, const char* what) {
        if (offset >= kIconFileHeaderBytes && offset + size <= bytes.size()) return false;
        AddProblem(ProblemKind::Header,
                   std::string("The card's icon file gives its ") + what + " icon at byte " +
                       Number(offset) + "; it holds " + Number(bytes.size()) + " bytes.",
                   save.name);
        return true;
    };
    // The monochrome icon is required even when a colour one exists, while a colour offset of 0
    // means there is none. On a save that is not intact the offsets are still checked, but no icon
    // is taken from it.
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
            // Each byte holds two pixels: 0x3A gives palette index 3, then 10.
            const std::uint8_t pair = at[colour + kPaletteBytes + i];
            icon.pixels[2 * i] = pair >> 4;  // the high nybble is the left pixel
            icon.pixels[2 * i + 1] = pair & 0xF;
        }
    } else {
        icon.palette[1] = {0, 0, 0, 0xFF};  // 1 is black, 0 transparent
        for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
            // Eight pixels to a byte, the highest bit leftmost: pixel 10 is in byte 1, shifted
            // down by 5.
            icon.pixels[i] = at[monochrome + i / 8] >> (7 - i % 8) & 1;
        }
    }
    icon_ = icon;
}

std::optional<DateTime> Card::ReadDate(const std::uint8_t* bcd, const char* what,
                                       std::optional<std::string> save) {
    std::optional<DateTime> date = DecodeBcdTime(std::span(bcd, kTimeBytes));
    // Cards from some other tools carry the century byte 0x1A, which is no BCD number: the
    // date cannot be read, but the card is not damaged by it.
    if (!date && bcd[0] == 0x1A) {
        AddProblem(ProblemKind::Date,
                   std::string(what) +
                       " carries the century byte 0x1A, which is no BCD number; it is not shown.",
                   std::move(save));
    }
    return date;
}

// What no single entry shows: a second game save, two saves of one name.
void Card::CheckDirectory() {
    if (std::ranges::count(saves_, SaveType::Game, &Save::type) > 1) {
        AddProblem(ProblemKind::Directory, "The card holds more than one game save.");
    }
    std::map<std::string_view, int> names;
    for (const Save& save : saves_) {
        // Testing for exactly 2 reports a name once, however many saves share it. The map's keys
        // point into saves_, which must not change during this loop.
        if (++names[NameKey(save.rawName)] == 2) {
            AddProblem(ProblemKind::Directory, "Two saves have the same name.", save.name);
        }
    }
}

void Card::CheckFat() {
    // The system files: root block and FAT alone, the directory chained downwards.
    for (unsigned number = kDirectoryLastBlock; number < kBlockCount; ++number) {
        const unsigned wanted =
            number == kRootBlock || number == kFatBlock || number == kDirectoryLastBlock
                ? kFatLast
                : number - 1;
        if (FatEntry(number) != wanted) {
            AddProblem(ProblemKind::Fat, "The FAT entry of system block " + Number(number) +
                                             " is " + Number(FatEntry(number)) + " instead of " +
                                             Number(wanted) + ".");
        }
    }
    for (unsigned number = 0; number < userBlocks_; ++number) {
        // The opposite case, a claimed block that the FAT calls free, was reported by FollowChain.
        // Blocks beyond the point where a broken chain stopped show up here, unless another save
        // claimed them.
        if (!owners_[number] && FatEntry(number) != kFatFree) {
            AddProblem(ProblemKind::Fat,
                       "Block " + Number(number) + " is in use in the FAT, but no save holds it.");
        }
    }
}

// Goes by the FAT alone, not by owners_, so a block that is marked used but belongs to no save
// does not count as free.
void Card::CountFreeBlocks() {
    freeBlocks_ = 0;
    for (unsigned number = 0; number < userBlocks_; ++number) {
        if (FatEntry(number) == kFatFree) ++freeBlocks_;
    }
}

void Card::AddProblem(ProblemKind kind, std::string message, std::optional<std::string> save) {
    problems_.push_back({kind, std::move(message), std::move(save)});
}

const std::uint8_t* Card::BlockAt(unsigned number) const {
    return flash_.data() + number * kBlockBytes;
}

std::uint8_t* Card::BlockAt(unsigned number) {
    return flash_.data() + number * kBlockBytes;
}

unsigned Card::FatEntry(unsigned number) const {
    return ReadU16(BlockAt(kFatBlock) + 2 * number);
}

// Changes flash_ only; saves_, owners_ and freeBlocks_ keep their old values until the card is
// read again, as KeepIfSound does.
void Card::SetFatEntry(unsigned number, unsigned value) {
    WriteU16(BlockAt(kFatBlock) + 2 * number, value);
}

const std::uint8_t* Card::EntryAt(std::size_t index) const {
    // The directory grows downwards from its first block, but entries within a block run upwards.
    // With 16 entries to a block, index 20 is the fifth entry of the block just below the first.
    return BlockAt(kDirectoryFirstBlock - static_cast<unsigned>(index / kEntriesPerBlock)) +
           index % kEntriesPerBlock * kEntryBytes;
}

std::uint8_t* Card::EntryAt(std::size_t index) {
    // Casting const away is legitimate because this overload is only called on a Card that is not
    // const.
    return const_cast<std::uint8_t*>(std::as_const(*this).EntryAt(index));
}

bool Card::Passes() const {
    return formatted_ && std::ranges::all_of(problems_, &Problem::IsWarning);
}

// Matches the decoded name exactly and returns the first of several equal ones. The pointer leads
// into saves_, so a change to the card that succeeds invalidates it.
const Save* Card::Find(std::string_view name) const {
    const auto found = std::ranges::find(saves_, name, &Save::name);
    return found == saves_.end() ? nullptr : &*found;
}

CardBytes Card::Image(ByteOrder order) const {
    if (order == ByteOrder::Flash) return flash_;
    // Left uninitialised because the card's size is a multiple of four, so ReverseWordGroups
    // writes every byte.
    CardBytes bytes;
    ReverseWordGroups(flash_, bytes);
    return bytes;
}

std::array<std::uint8_t, kEntryBytes> Card::EntryBytes(const Save& save) const {
    std::array<std::uint8_t, kEntryBytes> bytes{};
    const std::uint8_t* at = EntryAt(save.entry);
    std::copy(at, at + kEntryBytes, bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> Card::SaveBytes(const Save& save) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(save.chain.size() * kBlockBytes);
    // Blocks follow the chain, not their numbers: a chain of 199, 198 puts block 199 first. For a
    // save that is not intact this is just the part that could be followed.
    for (const unsigned number : save.chain) {
        bytes.insert(bytes.end(), BlockAt(number), BlockAt(number) + kBlockBytes);
    }
    return bytes;
}

SaveData Card::ExtractSave(const Save& save) const {
    const std::uint8_t* at = EntryAt(save.entry);
    SaveData data;
    data.name = save.rawName;
    data.type = save.type;
    data.copyProtected = save.copyProtected;
    // The date is taken raw from the entry and not from save.created, so one that could not be
    // decoded is carried over unchanged.
    std::copy_n(at + kEntryTime, kTimeBytes, data.created.begin());
    data.bytes = SaveBytes(save);
    return data;
}

// Gives pointers into flash_ in chain order, so SaveCrc can run over scattered blocks without a
// joined copy. They hold only while this card exists.
std::vector<const std::uint8_t*> Card::BlocksOf(const Save& save) const {
    std::vector<const std::uint8_t*> blocks;
    for (const unsigned number : save.chain) blocks.push_back(BlockAt(number));
    return blocks;
}

std::vector<IconImage> Card::Icons(const Save& save) const {
    std::vector<IconImage> images;
    // Also guards the subspan below: ReadHeader sets icons only when the chain reaches the header
    // block, so a nonzero count means the offset lies within the bytes.
    if (save.icons == 0) return images;
    const std::vector<std::uint8_t> bytes = SaveBytes(save);
    const auto header = std::span(bytes).subspan(save.headerOffset * kBlockBytes);
    for (unsigned index = 0; index < save.icons; ++index) {
        images.push_back(DecodeIcon(header, index));
    }
    return images;
}

IconImage CardIcon::Image() const {
    IconImage image{};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Each pixel becomes four bytes, so pixel 3 fills bytes 12 to 15. The index fits the 16
        // colours because ReadIconFile stores only four-bit values.
        std::ranges::copy(palette[pixels[i]], image.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    return image;
}

// The same rule as Card::Passes, for a result that outlives the card it was read from.
bool CardCheck::Passes() const {
    return formatted && std::ranges::all_of(problems, &Problem::IsWarning);
}

CardCheck CheckCardImage(std::span<const std::uint8_t> image, std::optional<ByteOrder> expected) {
    Card card = Card::Read(image, expected);
    return {card.formatted(), card.order(), card.problems()};
}

}  // namespace vmufs

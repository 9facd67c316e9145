/*
 * Composes a memory-card image in one flat byte vector and derives save files from it. The
 * constructor lays out the root block, the allocation table and the directory chain; Add then
 * generates a save's bytes, picks its blocks, copies them in, links them in the table and fills a
 * directory entry. A copy of each save is kept as built, and the lookups by name take the contents
 * from that copy, while raw access through block(), entry() and SetFat() changes the image alone.
 */
#include "testing/card_builder.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace cardtest {

namespace {

constexpr unsigned kRoot = 255;
constexpr unsigned kFat = 254;
constexpr unsigned kDirTop = 253;
constexpr unsigned kDirBottom = 241;
constexpr unsigned kUser = 200;
constexpr std::uint16_t kFree = 0xFFFC;
constexpr std::uint16_t kEnd = 0xFFFA;

void Put16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Fills the whole field with `pad` first, so a short text leaves no old bytes behind. A text of
// `size` bytes or more is cut and gets no terminator.
void PutText(std::uint8_t* at, std::string_view text, std::size_t size, char pad) {
    std::memset(at, pad, size);
    std::memcpy(at, text.data(), std::min(text.size(), size));
}

// A round face in the save's colours, with a spot that moves from frame to frame.
std::uint8_t IconPixel(unsigned x, unsigned y, unsigned frame) {
    const int dx = static_cast<int>(x) - 16;
    const int dy = static_cast<int>(y) - 16;
    const int d2 = dx * dx + dy * dy;
    // Frame 0 has the spot in columns 8 to 13, frame 1 in 16 to 21, frame 2 in 24 to 29; from
    // frame 3 on it starts at 32, outside the icon. It is tested before the face so that it covers
    // it.
    const unsigned spotX = 8 + 8 * frame;
    if (x >= spotX && x < spotX + 6 && y >= 12 && y < 18) return 3;
    if (d2 < 11 * 11) return 1;
    if (d2 < 14 * 14) return 2;
    return 0;
}

std::vector<std::uint8_t> MakeSaveBytes(const SavePlan& plan) {
    std::vector<std::uint8_t> bytes(plan.blocks * kBlock);
    const std::size_t headerAt = plan.game ? kBlock : 0;
    // A data save with one icon needs 128 + 512 + 64 = 704 bytes, so two blocks; a game with one
    // icon needs 512 + 128 + 512 = 1152, so three. This check also keeps the data size computed
    // below from wrapping under zero.
    if (headerAt + 0x80 + plan.icons * 512 + (plan.game ? 0 : 64) > bytes.size()) {
        throw std::runtime_error("the header and icons of " + plan.name + " do not fit");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The i * 13 term alone repeats every 256 bytes, which would make whole blocks of data
        // alike; i / 251 shifts it, so blocks copied in the wrong order show up.
        bytes[i] = static_cast<std::uint8_t>(plan.seed * 7 + i * 13 + i / 251);
    }
    std::uint8_t* header = bytes.data() + headerAt;
    std::memset(header, 0, 0x80);
    PutText(header, plan.vmuDescription, 16, ' ');
    PutText(header + 0x10, plan.description, 32, ' ');
    PutText(header + 0x30, plan.app, 16, '\0');
    Put16(header + 0x40, plan.icons);
    Put16(header + 0x42, plan.animationSpeed);
    Put16(header + 0x44, 0);  // no eye-catch
    // Palette: transparent, the save's colour, a darker rim, a white spot.
    const unsigned r = 4 + plan.seed * 5 % 12;
    // Each channel lies between 4 and 15 and so fits its nybble. Seed 1 gives red 9, green 7, blue
    // 11: the colour 0xF97B and, with each channel halved, the rim 0xF435.
    const unsigned g = 4 + plan.seed * 3 % 12;
    const unsigned b = 4 + plan.seed * 7 % 12;
    const std::array<unsigned, 4> palette{0x0000, 0xF000 | r << 8 | g << 4 | b,
                                          0xF000 | (r / 2) << 8 | (g / 2) << 4 | (b / 2), 0xFFFF};
    for (std::size_t i = 0; i < palette.size(); ++i) Put16(header + 0x60 + 2 * i, palette[i]);
    for (std::size_t i = palette.size(); i < 16; ++i) Put16(header + 0x60 + 2 * i, 0);
    for (unsigned frame = 0; frame < plan.icons; ++frame) {
        std::uint8_t* icon = header + 0x80 + frame * 512;
        for (unsigned y = 0; y < 32; ++y) {
            for (unsigned x = 0; x < 32; x += 2) {
                // Two pixels a byte, the left one in the high nybble: 16 bytes a row, 512 a frame.
                icon[y * 16 + x / 2] = static_cast<std::uint8_t>(IconPixel(x, y, frame) << 4 |
                                                                 IconPixel(x + 1, y, frame));
            }
        }
    }
    if (!plan.game) {
        // The data end 64 bytes before the last block does; the CRC leaves that padding out.
        const std::size_t art = 0x80 + plan.icons * 512;
        // With two blocks and one icon: 1024 - 640 - 64 = 320 bytes of data.
        const std::size_t data = bytes.size() - art - 64;
        Put16(header + 0x48, data & 0xFFFF);
        Put16(header + 0x4A, data >> 16);
        std::memset(bytes.data() + bytes.size() - 64, 0, 64);
        // Computed once the other header fields are in place, since it covers them too; a later
        // change to any of them would make it stale.
        std::uint16_t crc = ReferenceCrc(bytes.data(), art + data);
        if (plan.wrongCrc) crc ^= 0x5A5A;
        Put16(header + 0x46, crc);
    }
    return bytes;
}

}  // namespace

// Skipping the field's two bytes gives the same result before and after the CRC is stored. `n` is
// not masked inside the loop: bits above the sixteenth only move further left and never reach the
// bit tested, so one mask at the end is enough.
std::uint16_t ReferenceCrc(const std::uint8_t* bytes, std::size_t size) {
    unsigned n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The CRC field itself counts as zero.
        n ^= (i == 0x46 || i == 0x47 ? 0u : bytes[i]) << 8;
        for (int c = 0; c < 8; ++c) n = n & 0x8000 ? (n << 1) ^ 4129 : n << 1;
    }
    return static_cast<std::uint16_t>(n & 0xFFFF);
}

// Applying it twice gives the input back: 01 02 03 04 becomes 04 03 02 01 and returns. One to
// three bytes left over at the end stay as they are.
std::vector<std::uint8_t> WordReversed(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    return bytes;
}

CardBuilder::CardBuilder() : flash_(kCard, 0) {
    std::uint8_t* root = block(kRoot);
    std::memset(root, 0x55, 16);
    root[0x10] = 1;  // custom colour: blue, green, red, alpha
    root[0x11] = 0xC0;
    root[0x12] = 0x60;
    root[0x13] = 0x20;
    root[0x14] = 0xFF;
    const std::uint8_t formatted[8] = {0x20, 0x23, 0x11, 0x02, 0x09, 0x30, 0x00, 0x03};
    std::memcpy(root + 0x30, formatted, 8);
    Put16(root + 0x40, 255);
    Put16(root + 0x44, kRoot);
    Put16(root + 0x46, kFat);
    Put16(root + 0x48, 1);
    Put16(root + 0x4A, kDirTop);
    Put16(root + 0x4C, kDirTop - kDirBottom + 1);
    Put16(root + 0x50, kUser);
    Put16(root + 0x52, 31);
    // Every entry is set free first; the system blocks' entries must come after this loop or it
    // would wipe them. The directory then runs downwards, 253 to 252 and so on, ending at 241.
    for (unsigned number = 0; number < 256; ++number) SetFat(number, kFree);
    SetFat(kRoot, kEnd);
    SetFat(kFat, kEnd);
    for (unsigned number = kDirTop; number > kDirBottom; --number) SetFat(number, number - 1);
    SetFat(kDirBottom, kEnd);
}

std::vector<std::uint8_t> RandomBytes(unsigned seed) {
    std::vector<std::uint8_t> card(kCard);
    std::mt19937 random(seed);
    std::ranges::generate(card, [&] { return static_cast<std::uint8_t>(random()); });
    return card;
}

SavePlan DataSave(std::string name, std::size_t blocks, std::uint8_t seed) {
    SavePlan plan;
    plan.name = std::move(name);
    plan.blocks = blocks;
    plan.seed = seed;
    return plan;
}

CardBuilder& CardBuilder::Add(const SavePlan& plan) {
    // The bytes are made before the card is touched, so a plan whose header and icons do not fit
    // throws and leaves the image unchanged.
    Built save{plan, plan.at, MakeSaveBytes(plan), 0};
    if (save.blocks.empty()) {
        if (plan.game) {
            // A game runs upwards from block 0. Neither these blocks nor those given in `at` are
            // looked up in the table, so keeping saves from overlapping is up to the caller.
            for (unsigned number = 0; number < plan.blocks; ++number) save.blocks.push_back(number);
        } else {
            // The decrement comes before the body, so the search starts at block 199 and can reach
            // 0. On an empty card a two-block save gets 199, then 198.
            for (unsigned number = kUser; number-- > 0 && save.blocks.size() < plan.blocks;) {
                if (fat(number) == kFree) save.blocks.push_back(number);
            }
        }
    }
    // Also catches an `at` list whose length differs from `blocks`.
    if (save.blocks.size() != plan.blocks) throw std::runtime_error("no room for " + plan.name);
    while (entry(save.entry)[0] != 0) ++save.entry;
    for (std::size_t i = 0; i < save.blocks.size(); ++i) {
        std::memcpy(block(save.blocks[i]), save.bytes.data() + i * kBlock, kBlock);
        SetFat(save.blocks[i], i + 1 < save.blocks.size() ? save.blocks[i + 1] : kEnd);
    }
    std::uint8_t* at = entry(save.entry);
    at[0] = plan.game ? 0xCC : 0x33;
    at[1] = plan.copyProtected ? 0xFF : 0x00;
    Put16(at + 2, save.blocks.front());
    PutText(at + 4, plan.name, 12, '\0');
    std::memcpy(at + 0x10, plan.created.data(), 8);
    Put16(at + 0x18, plan.blocks);
    Put16(at + 0x1A, plan.game ? 1 : 0);
    saves_.push_back(std::move(save));
    return *this;
}

CardBuilder& CardBuilder::AddIconFile(const IconFilePlan& plan) {
    SavePlan file = DataSave("ICONDATA_VMS", plan.blocks);
    file.icons = 0;
    // Add chooses the blocks and writes the directory entry and chain; only the contents are
    // replaced below, in the kept copy first and then on the card, so that both agree.
    Add(file);
    Built& built = saves_.back();
    std::vector<std::uint8_t>& bytes = built.bytes;
    std::fill(bytes.begin(), bytes.end(), 0);
    PutText(bytes.data(), plan.description, 16, ' ');
    Put16(bytes.data() + 0x10, plan.monochromeAt & 0xFFFF);
    Put16(bytes.data() + 0x12, plan.monochromeAt >> 16);
    Put16(bytes.data() + 0x14, plan.colourAt & 0xFFFF);
    Put16(bytes.data() + 0x16, plan.colourAt >> 16);
    // An offset too near the end still goes into the header, but no picture is drawn for it, which
    // allows files with offsets that lead nowhere.
    if (plan.monochromeAt + 128 <= bytes.size()) {
        for (unsigned y = 0; y < 32; ++y) {
            // Four bytes a row: row 9 sets bit 0x40 of byte 9 * 4 + 1 = 37, the tenth pixel from
            // the left.
            bytes[plan.monochromeAt + y * 4 + y / 8] = static_cast<std::uint8_t>(0x80 >> (y % 8));
        }
    }
    if (plan.colourAt != 0 && plan.colourAt + 32 + 512 <= bytes.size()) {
        Put16(bytes.data() + plan.colourAt + 2, 0xF0F0);  // colour 1; colour 0 stays transparent
        for (unsigned y = 0; y < 32; ++y) {
            std::memset(bytes.data() + plan.colourAt + 32 + y * 16, 0x11, 8);
        }
    }
    for (std::size_t i = 0; i < built.blocks.size(); ++i) {
        std::memcpy(block(built.blocks[i]), bytes.data() + i * kBlock, kBlock);
    }
    return *this;
}

std::vector<std::uint8_t> CardBuilder::image(bool reversed) const {
    return reversed ? WordReversed(flash_) : flash_;
}

// With several saves of one name, the first added is found.
const CardBuilder::Built& CardBuilder::Find(std::string_view name) const {
    const auto found = std::find_if(saves_.begin(), saves_.end(),
                                    [&](const Built& b) { return b.plan.name == name; });
    if (found == saves_.end()) throw std::runtime_error("no save " + std::string(name));
    return *found;
}

std::vector<std::uint8_t> CardBuilder::saveBytes(std::string_view name) const {
    return Find(name).bytes;
}

std::vector<std::uint8_t> CardBuilder::dci(std::string_view name) const {
    const Built& save = Find(name);
    // The entry comes from the live image, so damage done to it shows in the file, whereas the
    // body is the save as built. Entry 17 is at byte 32 of block 252.
    const std::uint8_t* at =
        flash_.data() + (kDirTop - save.entry / 16) * kBlock + save.entry % 16 * 32;
    std::vector<std::uint8_t> file(at, at + 32);
    const std::vector<std::uint8_t> body = WordReversed(save.bytes);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<std::uint8_t> CardBuilder::vmi(std::string_view name, std::string_view resource) const {
    const Built& save = Find(name);
    std::vector<std::uint8_t> file(108, 0);
    const std::uint8_t* header = save.bytes.data() + (save.plan.game ? kBlock : 0);
    std::memcpy(file.data() + 0x04, header + 0x10, 32);
    PutText(file.data() + 0x24, "Card builder", 32, '\0');
    auto fromBcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0xF); };
    const auto& t = save.plan.created;
    Put16(file.data() + 0x44, static_cast<unsigned>(fromBcd(t[0]) * 100 + fromBcd(t[1])));
    for (int i = 0; i < 5; ++i) file[0x46 + i] = static_cast<std::uint8_t>(fromBcd(t[2 + i]));
    // The card counts weekdays from Monday, this field from Sunday: Friday goes from 4 to 5.
    file[0x4B] = static_cast<std::uint8_t>((fromBcd(t[7]) + 1) % 7);
    Put16(file.data() + 0x4E, 1);
    PutText(file.data() + 0x50, resource, 8, '\0');
    const char sega[] = "SEGA";
    // Needs the resource name already stored at 0x50, as each byte is combined with one of its
    // first four.
    for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(i)] = file[0x50 + i] & sega[i];
    PutText(file.data() + 0x58, save.plan.name, 12, '\0');
    Put16(file.data() + 0x64, (save.plan.game ? 2u : 0u) | (save.plan.copyProtected ? 1u : 0u));
    Put16(file.data() + 0x68, save.bytes.size() & 0xFFFF);
    Put16(file.data() + 0x6A, save.bytes.size() >> 16);
    return file;
}

std::uint8_t* CardBuilder::block(unsigned number) {
    return flash_.data() + number * kBlock;
}

// Sixteen 32-byte entries a block, going down from block 253; the 13 directory blocks hold indexes
// 0 to 207.
std::uint8_t* CardBuilder::entry(std::size_t index) {
    return block(kDirTop - static_cast<unsigned>(index / 16)) + index % 16 * 32;
}

void CardBuilder::SetFat(unsigned number, std::uint16_t value) {
    // Two bytes for each of 256 blocks fill the table's single block exactly.
    Put16(block(kFat) + 2 * number, value);
}

std::uint16_t CardBuilder::fat(unsigned number) const {
    const std::uint8_t* at = flash_.data() + kFat * kBlock + 2 * number;
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::size_t CardBuilder::EntryOf(std::string_view name) const {
    return Find(name).entry;
}

std::vector<unsigned> CardBuilder::BlocksOf(std::string_view name) const {
    return Find(name).blocks;
}

}  // namespace cardtest

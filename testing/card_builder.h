// Builds memory-card images save by save for tests, fuzzing and benchmarks, on its own
// reading of the card's layout (it shares no code with the card file system it is used to test):
// a formatted card, saves placed as the console places them or on chosen blocks, and raw access
// for damage. Everything is in flash order unless said otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cardtest {

inline constexpr std::size_t kBlock = 512;
inline constexpr std::size_t kCard = 256 * kBlock;

struct SavePlan {
    std::string name;  // up to 12 bytes as stored
    bool game = false;
    bool copyProtected = false;
    std::size_t blocks = 1;  // a game's header and icons are in its second block onwards
    std::string vmuDescription = "TESSEL TEST";                   // bytes as stored (16)
    std::string description = "A save made by the card builder";  // bytes as stored (32)
    std::string app = "CARDBUILDER";                              // 16
    unsigned icons = 1;
    unsigned animationSpeed = 8;
    // 2024-03-15 12:34:56, a Friday (weekday 4, counted from Monday).
    std::array<std::uint8_t, 8> created{0x20, 0x24, 0x03, 0x15, 0x12, 0x34, 0x56, 0x04};
    std::vector<unsigned> at;  // its blocks in chain order; empty: where the console puts them
    bool wrongCrc = false;
    std::uint8_t seed = 1;  // of its data bytes and icon colours
};

// The card's own icon file, ICONDATA_VMS, as the public description of it lays it out: a 16-byte
// description, the offsets of a monochrome icon (128 bytes, one bit a pixel, 1 black) and of a
// colour icon (a 16-colour ARGB4444 palette, then 512 bytes, high nybble left), or 0 for none.
struct IconFilePlan {
    std::string description = "MY OWN VMU ICON";
    std::uint32_t monochromeAt = 0x20;
    std::uint32_t colourAt = 0xA0;  // 0: no colour icon
    std::size_t blocks = 2;
};

// A card's worth of random bytes (no file system), the same for the same seed.
std::vector<std::uint8_t> RandomBytes(unsigned seed);

// A data save of `blocks` blocks named `name`, the rest as SavePlan has it.
SavePlan DataSave(std::string name, std::size_t blocks, std::uint8_t seed = 1);

class CardBuilder {
public:
    // A formatted card without saves.
    CardBuilder();

    CardBuilder& Add(const SavePlan& plan);
    // A data file named ICONDATA_VMS, placed as the console places data. Its monochrome icon
    // shows a diagonal line from the top left; its colour icon is opaque green (0xF0F0) on the
    // left half and transparent on the right.
    CardBuilder& AddIconFile(const IconFilePlan& plan = {});

    // The card in flash order, or with every four bytes reversed (the wire's and .dcm's order).
    std::vector<std::uint8_t> image(bool reversed = false) const;

    // The bytes of a save as built (whole blocks), and the files a save tool would make of it.
    std::vector<std::uint8_t> saveBytes(std::string_view name) const;
    std::vector<std::uint8_t> dci(std::string_view name) const;
    std::vector<std::uint8_t> vmi(std::string_view name, std::string_view resource) const;

    // Raw access for damage.
    std::uint8_t* block(unsigned number);
    std::uint8_t* entry(std::size_t index);  // directory entry; 0 is the first in block 253
    void SetFat(unsigned number, std::uint16_t value);
    std::uint16_t fat(unsigned number) const;
    std::size_t EntryOf(std::string_view name) const;
    // The blocks a save was put on, in chain order.
    std::vector<unsigned> BlocksOf(std::string_view name) const;

private:
    struct Built {
        SavePlan plan;
        std::vector<unsigned> blocks;
        std::vector<std::uint8_t> bytes;
        std::size_t entry;
    };
    const Built& Find(std::string_view name) const;

    std::vector<std::uint8_t> flash_;
    std::vector<Built> saves_;
};

std::vector<std::uint8_t> WordReversed(std::vector<std::uint8_t> bytes);

// CRC-16 of the save header, bit by bit as the format's description gives it.
std::uint16_t ReferenceCrc(const std::uint8_t* bytes, std::size_t size);

}  // namespace cardtest

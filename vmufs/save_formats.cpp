/*
 * Converts single saves between their file forms and the form a card holds. The parsers check
 * sizes before they read fields, and return either a save padded to whole blocks in plain byte
 * order or a text saying what is wrong. The makers go the other way from a save on a card: MakeDci
 * reverses the byte groups that ParseDci reverses back, and MakeVmi fills the fields that ParseVms
 * reads. A .vms without its .vmi has its type worked out from where a save header is found.
 */
#include "vmufs/save_formats.h"

#include <algorithm>
#include <cstring>

#include "vmufs/text.h"

namespace vmufs {

namespace {

// .vmi fields.
constexpr std::size_t kVmiChecksum = 0x00;
constexpr std::size_t kVmiDescription = 0x04;
constexpr std::size_t kVmiYear = 0x44;  // then month, day, hour, minute, second, weekday
constexpr std::size_t kVmiVersion = 0x4C;
constexpr std::size_t kVmiFileNumber = 0x4E;
constexpr std::size_t kVmiResource = 0x50;
constexpr std::size_t kVmiName = 0x58;
constexpr std::size_t kVmiMode = 0x64;
constexpr std::size_t kVmiSize = 0x68;
constexpr unsigned kVmiModeGame = 0x2;
constexpr unsigned kVmiModeProtected = 0x1;

void WriteU32(std::uint8_t* at, std::uint32_t value) {
    WriteU16(at, value & 0xFFFF);
    WriteU16(at + 2, value >> 16);
}

// Rounds up, so 512 bytes take 1 block and 513 take 2; 0 bytes take none.
std::size_t BlocksFor(std::size_t bytes) {
    return (bytes + kBlockBytes - 1) / kBlockBytes;
}

ParsedSave Error(std::string why) {
    return {std::nullopt, std::move(why)};
}

// Nothing for a date that is not valid, which lets ParseVms keep the date it already set. `vmi`
// must be a full kVmiBytes long, as nothing is checked here.
std::optional<DateTime> VmiTime(std::span<const std::uint8_t> vmi) {
    const std::uint8_t* at = vmi.data() + kVmiYear;
    const DateTime time{ReadU16(at), at[2], at[3], at[4], at[5], at[6]};
    if (!IsValid(time)) return std::nullopt;
    return time;
}

}  // namespace

ParsedSave ParseDci(std::span<const std::uint8_t> dci) {
    if (dci.size() < kEntryBytes) return Error("The file is shorter than a directory entry.");
    const std::uint8_t type = dci[kEntryType];
    if (type != kTypeData && type != kTypeGame) {
        return Error("The file does not begin with the directory entry of a save.");
    }
    const std::size_t blocks = ReadU16(dci.data() + kEntrySize);
    // The length must match exactly: an entry of 2 blocks calls for 32 + 2 * 512 = 1056 bytes. The
    // check above for a whole entry keeps the subtraction in the message from wrapping.
    if (blocks == 0 || blocks > kUserBlocks || dci.size() != kEntryBytes + blocks * kBlockBytes) {
        return Error("Its entry gives " + std::to_string(blocks) + " blocks, but " +
                     std::to_string(dci.size() - kEntryBytes) + " bytes follow it.");
    }
    SaveData save;
    save.type = type == kTypeGame ? SaveType::Game : SaveType::Data;
    save.copyProtected = dci[kEntryCopyProtect] == kCopyProtected;
    std::copy_n(dci.begin() + kEntryName, kNameBytes, save.name.begin());
    std::copy_n(dci.begin() + kEntryTime, kTimeBytes, save.created.begin());
    save.bytes.assign(dci.begin() + kEntryBytes, dci.end());
    // Only the blocks are stored reversed; the entry's fields above are read as they stand. The
    // length check has made this a whole number of four-byte groups.
    ReverseWordGroups(save.bytes);
    return {std::move(save), {}};
}

ParsedSave ParseVms(std::span<const std::uint8_t> vms,
                    std::optional<std::span<const std::uint8_t>> vmi, std::string_view fallbackName,
                    const DateTime& now) {
    if (vms.empty()) return Error("The .vms file is empty.");
    if (vms.size() > kUserBlocks * kBlockBytes) {
        return Error("The .vms file is larger than the 200 blocks of a card.");
    }
    SaveData save;
    // Set before the .vmi is read, so that `now` stays when there is no .vmi or its date is not
    // valid.
    save.created = EncodeBcdTime(now);
    if (vmi) {
        if (vmi->size() != kVmiBytes) {
            return Error("The .vmi file holds " + std::to_string(vmi->size()) + " bytes, not " +
                         std::to_string(kVmiBytes) + ".");
        }
        const std::uint32_t size = ReadU32(vmi->data() + kVmiSize);
        // Compared in blocks, since the size may be exact or rounded up: 1000 in the .vmi agrees
        // with a .vms of 1024 bytes, both being 2 blocks.
        if (BlocksFor(size) != BlocksFor(vms.size())) {
            return Error("The .vmi file gives " + std::to_string(size) + " bytes (" +
                         BlockText(BlocksFor(size)) + "), but the .vms file holds " +
                         std::to_string(vms.size()) + " (" + BlockText(BlocksFor(vms.size())) +
                         ").");
        }
        const unsigned mode = ReadU16(vmi->data() + kVmiMode);
        save.type = mode & kVmiModeGame ? SaveType::Game : SaveType::Data;
        save.copyProtected = (mode & kVmiModeProtected) != 0;
        std::copy_n(vmi->begin() + kVmiName, kNameBytes, save.name.begin());
        if (const std::optional<DateTime> time = VmiTime(*vmi)) save.created = EncodeBcdTime(*time);
    }
    // A .vmi whose name is all zeros gets the fallback name too. Spaces and bytes outside
    // printable ASCII become '_', and characters past the twelfth are dropped.
    if (std::ranges::all_of(save.name, [](std::uint8_t byte) { return byte == 0; })) {
        for (std::size_t i = 0; i < std::min(fallbackName.size(), kNameBytes); ++i) {
            const auto c = static_cast<std::uint8_t>(fallbackName[i]);
            save.name[i] = c > 0x20 && c < 0x7F ? c : '_';
        }
    }
    if (!vmi) {
        // The name must be filled in by now. kIconFileName is exactly 12 characters, so it is
        // compared with the whole field, which has no terminator.
        const bool iconFile = std::string_view(reinterpret_cast<const char*>(save.name.data()),
                                               kNameBytes) == kIconFileName;
        auto headerAt = [&](std::size_t offset) {
            return vms.size() >= offset + kHeaderBytes &&
                   LooksLikeSaveHeader(vms.subspan(offset, kHeaderBytes));
        };
        // The first block is tried first, so a file with a header in both places is data. The icon
        // file is let through by name because its own layout is not that of a save header.
        if (headerAt(0) || iconFile) {
            save.type = SaveType::Data;
        } else if (headerAt(kBlockBytes)) {
            save.type = SaveType::Game;
        } else {
            return Error(
                "Without its .vmi, the .vms file must hold a save header at its start (data) or "
                "at byte 512 (a game); it holds neither.");
        }
    }
    save.bytes.assign(vms.begin(), vms.end());
    // Fills the last block with zeros, so 1000 bytes become 1024.
    save.bytes.resize((vms.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
    return {std::move(save), {}};
}

// Bytes from 0x80 up pass, as Shift-JIS text needs them. ReadSaveHeader fails on a span that is
// too short, and the && then stops before `text` reads past its end.
bool LooksLikeSaveHeader(std::span<const std::uint8_t> header) {
    auto text = [&](std::size_t offset, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t c = header[offset + i];
            // A NUL is refused among the first 8 characters and allowed as padding after them.
            if (c < 0x20 && (i < 8 || c != 0)) return false;
        }
        return true;
    };
    const std::optional<SaveHeader> read = ReadSaveHeader(header);
    return read && text(kHeaderVmuDescription, 16) && text(kHeaderDescription, 32) &&
           HeaderAndArtBytes(*read).has_value();
}

bool IsResourceName(std::string_view name) {
    return !name.empty() && name.size() <= kResourceNameBytes &&
           std::ranges::all_of(name, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
           });
}

// The result passes IsResourceName for any input: "MY SAVE.01" becomes "MY_SAVE_", and an empty
// name becomes "SAVE". A character of several bytes gives one '_' for each byte kept.
std::string ResourceNameFor(std::string_view name) {
    std::string resource;
    for (const char c : name.substr(0, kResourceNameBytes)) {
        resource += IsResourceName(std::string_view(&c, 1)) ? c : '_';
    }
    return resource.empty() ? "SAVE" : resource;
}

// The entry is copied as the card gives it; the bytes are reversed on their own before they are
// joined to it, so that the entry stays readable to ParseDci.
std::vector<std::uint8_t> MakeDci(const Card& card, const Save& save) {
    const auto entry = card.EntryBytes(save);
    std::vector<std::uint8_t> dci(entry.begin(), entry.end());
    std::vector<std::uint8_t> bytes = card.SaveBytes(save);
    ReverseWordGroups(bytes);
    dci.insert(dci.end(), bytes.begin(), bytes.end());
    return dci;
}

std::array<std::uint8_t, kVmiBytes> MakeVmi(const Card& card, const Save& save,
                                            std::string_view resourceName) {
    // Starts as zeros, so a description or date that is not written below, and the end of a short
    // resource name, read as zero.
    std::array<std::uint8_t, kVmiBytes> vmi{};
    std::uint8_t* at = vmi.data();
    const std::vector<std::uint8_t> bytes = card.SaveBytes(save);
    const std::size_t header = save.headerOffset * kBlockBytes;
    // The icon file is tested first, because its description is at another place and half as long
    // as a save header's.
    if (save.iconFile) {
        // Its header has only a 16-byte description.
        std::copy_n(bytes.begin() + kIconFileDescription, 16, vmi.begin() + kVmiDescription);
    } else if (header + kHeaderBytes <= bytes.size()) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(header + kHeaderDescription), 32,
                    vmi.begin() + kVmiDescription);
    }
    if (save.created) {
        const DateTime& time = *save.created;
        WriteU16(at + kVmiYear, static_cast<unsigned>(time.year));
        const std::array<int, 6> rest{time.month,  time.day,    time.hour,
                                      time.minute, time.second, static_cast<int>(Weekday(time))};
        std::ranges::transform(rest, vmi.begin() + kVmiYear + 2,
                               [](int field) { return static_cast<std::uint8_t>(field); });
    }
    WriteU16(at + kVmiVersion, 0);
    WriteU16(at + kVmiFileNumber, 1);
    std::copy_n(resourceName.begin(), std::min(resourceName.size(), kResourceNameBytes),
                vmi.begin() + kVmiResource);
    static constexpr char kSega[] = "SEGA";
    // The checksum is the first four resource name characters ANDed with "SEGA", so the name must
    // be written first. For "SAVE" it is 0x53, 0x41, 0x46, 0x41; a name shorter than four
    // characters gives zeros for the rest.
    for (std::size_t i = 0; i < 4; ++i) {
        vmi[kVmiChecksum + i] = static_cast<std::uint8_t>(vmi[kVmiResource + i] & kSega[i]);
    }
    std::copy(save.rawName.begin(), save.rawName.end(), vmi.begin() + kVmiName);
    WriteU16(at + kVmiMode, (save.type == SaveType::Game ? kVmiModeGame : 0) |
                                (save.copyProtected ? kVmiModeProtected : 0));
    WriteU32(at + kVmiSize, static_cast<std::uint32_t>(bytes.size()));
    return vmi;
}

}  // namespace vmufs

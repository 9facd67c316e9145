// Where the emulators keep their cards on this computer, as each emulator's own start-up and
// settings decide it, and where inside a folder the player adds (an emulator's program folder,
// say) cards are looked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/emulator_cards.h"

namespace card {

struct CardFolder {
    std::filesystem::path path;
    CardFolderKind kind = CardFolderKind::Any;

    bool operator==(const CardFolder&) const = default;
};

// The emulators' own folders on this platform (one file per platform), each emulator's in the
// order it looks in them itself, so that of two cards of one slot the first is the one the
// emulator uses. Folders that do not exist are left out.
std::vector<CardFolder> EmulatorFolders();

// Where cards are looked for inside a folder the player added: the folder itself (a card of any
// emulator, and card files of any name), and the places the emulators keep cards in inside their
// program folders: Flycast's data, RetroArch's system/dc, dc and saves.
std::vector<CardFolder> FoldersWithin(const std::filesystem::path& added);

// The value of `key` in a settings file of "key = value" lines (quotes around the value taken
// off), within `[section]` when a section is given: how Flycast's emu.cfg and RetroArch's
// retroarch.cfg keep their settings. Nothing when the file or the key is not there.
std::optional<std::string> ReadSetting(const std::filesystem::path& file, std::string_view section,
                                       std::string_view key);

// The folders of each emulator below its base folders, as the platform's file finds them:
// Flycast's data folder and its settings folder (emu.cfg, whose "VMU folder" comes first),
// RetroArch's settings folder (retroarch.cfg, which may move its system and saves folders),
// Redream's folder.
struct EmulatorBases {
    std::filesystem::path flycastData;
    std::filesystem::path flycastConfig;
    std::filesystem::path retroArch;
    std::filesystem::path redream;
    std::filesystem::path home;  // for "~" in RetroArch's settings
};
std::vector<CardFolder> EmulatorFoldersBelow(const EmulatorBases& bases);

}  // namespace card

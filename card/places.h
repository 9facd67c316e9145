// Every card a player has, each named one way everywhere: the converter's card, the emulators'
// cards in their folders and in folders the player added, card files of any name, and the
// backups that loads and copies keep. What a front end lists and what every card command takes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/emulator_cards.h"
#include "card/emulator_folders.h"
#include "job/job.h"

namespace card {

enum class PlaceKind {
    Converter,     // the card in the controller on the converter
    EmulatorCard,  // an emulator's card file
    CardFile,      // a card file of any other name
    Backup,        // a backup of the converter's card, or of a card file before a change
};

struct Place {
    PlaceKind kind = PlaceKind::CardFile;
    // What commands take for it: "converter", "flycast:A1", "backup:2024-03-15_12-34-56", or
    // its path. An emulator card of a slot that an earlier card already names, and a card file,
    // are named by their path.
    std::string name;
    std::filesystem::path path;            // empty for the converter
    std::optional<EmulatorCard> emulator;  // which emulator card it is
    // A backup's: when it was taken, "2024-03-15 12:34:56" as its name says, and of what: the
    // converter's card ("converter"), or the card whose label its name keeps ("flycast-A1").
    std::string taken;
    std::string backupOf;
};

// "converter", the name of the converter's card.
inline constexpr std::string_view kConverterName = "converter";
// "backup:", how a backup's name begins.
inline constexpr std::string_view kBackupPrefix = "backup:";

Place ConverterPlace();

// Where cards are looked for.
struct PlaceSearch {
    std::vector<CardFolder> emulatorFolders;          // the emulators' own, in their order
    std::vector<std::filesystem::path> addedFolders;  // the player's
    std::filesystem::path backupFolder;               // empty: none
};

// The emulators' folders of this platform, the folders of the shared setting (the file in the
// user's settings folder) and `extraFolders`, and the card backups' folder.
PlaceSearch DefaultPlaceSearch(const std::vector<std::filesystem::path>& extraFolders = {});

// The card files found: the emulators' cards in their folders' order, then the card files of
// the added folders, then the backups, newest first. The converter's card is not among them
// (whether it is there is the converter's to say).
std::vector<Place> FindPlaces(const PlaceSearch& search);

// The place a name stands for: the converter's card, an emulator's slot (the first card of that
// slot FindPlaces finds), a backup, or otherwise the card file of that path (which need not
// exist yet). Refused for an emulator slot or a backup that none is found for.
job::Result<Place> ResolvePlace(std::string_view name, const PlaceSearch& search);

// What a place is, in words: "the converter's card", "Flycast A1", "Flycast A1, game T-1234N",
// "card file", "backup of flycast-A1, 2024-03-15 12:34:56".
std::string PlaceTitle(const Place& place);

// What a backup of `place` is called inside its name: "flycast-A1" for flycast:A1, "file-card"
// for the card file card.vmu.
std::string BackupLabel(const Place& place);

// A file name a backup taken at `taken` of `place` gets: "<date>_<time>_<label><ext>", the
// extension kept so that the file keeps its byte order (a second one within the same second
// gets "~2" after its label).
std::string BackupFileName(const Place& place, std::chrono::system_clock::time_point taken);

}  // namespace card

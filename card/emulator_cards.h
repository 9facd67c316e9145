// The card files of Dreamcast emulators, by their names: which emulator's card a file is, for
// which controller port and slot, and for which game when the emulator keeps a card per game.
// All of them hold the card in flash order, as .bin files do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/job.h"

namespace card {

enum class Emulator { Flycast, RetroArch, Redream, NullDc };

// "flycast", "retroarch" (Flycast as a RetroArch core), "redream" or "nulldc": how commands name
// the emulator.
const char* EmulatorName(Emulator emulator);
std::optional<Emulator> EmulatorNamed(std::string_view name);
// "Flycast", "Flycast in RetroArch", "Redream", "nullDC".
const char* EmulatorTitle(Emulator emulator);

// What an emulator's folder holds, which decides how a file's name reads: Flycast's data folder
// (or its own VMU folder), the dc folder in RetroArch's system folder, RetroArch's saves folder,
// Redream's folder, nullDC's folder, or a folder of the player's, where any of these may lie.
enum class CardFolderKind { Flycast, RetroArchSystem, RetroArchSaves, Redream, NullDc, Any };

struct EmulatorCard {
    Emulator emulator = Emulator::Flycast;
    // The slot as commands name it: "A1" to "D2" (controller port A to D, slot 1 or 2), or
    // Redream's port "0" to "3".
    std::string slot;
    // The game of a card kept for one game, as the emulator names it in the file's name (its
    // game id, with some characters made '_', or the disc image's name); empty for the shared
    // card of the slot.
    std::string game;

    bool operator==(const EmulatorCard&) const = default;
};

// The emulator card a file of `fileName` in a folder of `kind` is; nothing for any other name.
std::optional<EmulatorCard> RecognizeCardFile(std::string_view fileName, CardFolderKind kind);

// The name commands give the card: "flycast:A1", "flycast:GAME:A1", "redream:0", ...
std::string SlotName(const EmulatorCard& card);

// Reads a name of that form. Nothing when `name` does not begin with an emulator's name and a
// colon (it is a path, then); otherwise the card, or why it names none of the emulator's.
std::optional<job::Result<EmulatorCard>> ParseSlotName(std::string_view name);

}  // namespace card

#include <cstdlib>

#include "card/emulator_folders.h"

namespace fs = std::filesystem;

namespace card {

// Flycast keeps its cards in "data" beside its program, and RetroArch its system and saves
// folders beside its own, wherever the player unpacked them: those are the player's to add.
// Redream keeps them in ".redream" in the user's profile folder.
std::vector<CardFolder> EmulatorFolders() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    EmulatorBases bases;
    if (profile != nullptr && *profile != L'\0') {
        bases.home = profile;
        bases.redream = bases.home / ".redream";
    }
    return EmulatorFoldersBelow(bases);
}

}  // namespace card

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "card/emulator_folders.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// The emulators read the XDG variables as set, relative or not, and fall back as these do.
fs::path Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::path();
}

// As Redream finds it: $HOME, else the user's entry in the password database.
fs::path Home() {
    if (const fs::path home = Variable("HOME"); !home.empty()) return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? fs::path(user->pw_dir) : fs::path();
}

fs::path XdgFolder(const char* variable, const fs::path& home, const char* fallback) {
    if (std::getenv(variable) != nullptr) return Variable(variable);
    return home.empty() ? fs::path() : home / fallback;
}

}  // namespace

std::vector<CardFolder> EmulatorFolders() {
    const fs::path home = Home();
    const fs::path data = XdgFolder("XDG_DATA_HOME", home, ".local/share");
    const fs::path config = XdgFolder("XDG_CONFIG_HOME", home, ".config");
    EmulatorBases bases;
    if (!data.empty()) bases.flycastData = data / "flycast";
    if (!config.empty()) {
        bases.flycastConfig = config / "flycast";
        bases.retroArch = config / "retroarch";
    }
    if (!home.empty()) bases.redream = home / ".redream";
    bases.home = home;
    return EmulatorFoldersBelow(bases);
}

}  // namespace card

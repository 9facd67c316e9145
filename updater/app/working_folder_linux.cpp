#include <cstdlib>

#include "updater/app/working_folder.h"

namespace updater {

std::filesystem::path UpdaterWorkingFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty or relative value falls through to HOME.
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        return std::filesystem::path(state) / "tessel";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "tessel";
    }
    return {};
}

}  // namespace updater

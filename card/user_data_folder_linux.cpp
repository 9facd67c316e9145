/*
 * Takes the data folder from an absolute XDG_DATA_HOME, else from a non-empty HOME; an empty path
 * means neither helped.
 */
#include <cstdlib>

#include "card/card_backups.h"

namespace card {

std::filesystem::path UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && std::filesystem::path(data).is_absolute()) return data;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local" / "share";
    return {};
}

}  // namespace card

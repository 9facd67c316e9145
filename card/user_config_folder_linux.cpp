/*
 * Takes the configuration folder from an absolute XDG_CONFIG_HOME, else from a non-empty HOME,
 * else returns an empty path.
 */
#include <cstdlib>

#include "card/added_folders.h"

std::filesystem::path card::UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && std::filesystem::path(config).is_absolute()) return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".config";
    return {};
}

/*
 * Finds the user's cache folder: an absolute XDG_CACHE_HOME wins, then .cache under a non-empty
 * HOME, else an empty path.
 */
#include <cstdlib>

#include "firmware/download/firmware_store.h"

namespace firmware {

std::filesystem::path UserCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && std::filesystem::path(cache).is_absolute()) return cache;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".cache";
    return {};
}

}  // namespace firmware

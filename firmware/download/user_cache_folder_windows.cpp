/*
 * Takes the user's cache folder from LOCALAPPDATA; an unset or relative value gives an empty path.
 */
#include <cstdlib>

#include "firmware/download/firmware_store.h"

namespace firmware {

std::filesystem::path UserCacheFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && std::filesystem::path(local).is_absolute()) return local;
    return {};
}

}  // namespace firmware

/*
 * Takes LOCALAPPDATA as the data folder when it is absolute, else returns an empty path.
 */
#include <cstdlib>

#include "card/card_backups.h"

namespace card {

std::filesystem::path UserDataFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && std::filesystem::path(local).is_absolute()) return local;
    return {};
}

}  // namespace card

/*
 * Takes LOCALAPPDATA as the configuration folder when it is absolute, else an empty path.
 */
#include <cstdlib>

#include "card/added_folders.h"

std::filesystem::path card::UserConfigFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && std::filesystem::path(local).is_absolute()) return local;
    return {};
}

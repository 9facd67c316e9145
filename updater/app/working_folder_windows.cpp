#include <cstdlib>

#include "updater/app/working_folder.h"

namespace updater {

std::filesystem::path UpdaterWorkingFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && std::filesystem::path(local).is_absolute()) {
        return std::filesystem::path(local) / "tessel";
    }
    return {};
}

}  // namespace updater

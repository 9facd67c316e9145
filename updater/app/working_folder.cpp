#include "updater/app/working_folder.h"

#include <system_error>

namespace updater {

std::optional<std::string> EnterWorkingFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return "The system names no folder for updater's files.";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Skipped after a failed creation, so `error` keeps the first cause.
    if (!error) std::filesystem::current_path(folder, error);
    if (!error) return std::nullopt;
    return "Can't use the folder " + folder.string() + " for updater's files: " + error.message() +
           ".";
}

}  // namespace updater

/*
 * Builds the list of folders to search for cards, each tagged with the kind that decides how its
 * file names are read. Base folders come from the caller; settings read from the emulators' own
 * files can add to or replace the places derived from them. Every candidate passes through
 * `AddIfFolder`, so only existing folders are listed, and the order of the calls is the order of
 * preference.
 */
#include "card/emulator_folders.h"

#include <fstream>
#include <system_error>

#include "card/path_text.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// Also strips '\r', so settings files with Windows line ends read the same; text of nothing but
// blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A folder RetroArch's settings give: "default" (or nothing) for its own, "~/..." below the home
// folder. One relative to RetroArch's program (":/...") is its own too, for want of knowing where
// the program is.
fs::path RetroArchFolder(const EmulatorBases& bases, std::string_view key, const char* own) {
    const std::optional<std::string> value =
        ReadSetting(bases.retroArch / "retroarch.cfg", {}, key);
    const std::string_view text = value ? std::string_view(*value) : std::string_view();
    if (text.empty() || text == "default" || text.front() == ':') return bases.retroArch / own;
    if (text.starts_with("~/") && !bases.home.empty())
        return bases.home / PathFromText(text.substr(2));
    return PathFromText(text);
}

// Using the error code overload, a path that cannot be examined counts as no folder and is left
// out instead of throwing.
void AddIfFolder(std::vector<CardFolder>& folders, const fs::path& path, CardFolderKind kind) {
    std::error_code failure;
    if (!path.empty() && fs::is_directory(path, failure)) folders.push_back({path, kind});
}

}  // namespace

std::optional<std::string> ReadSetting(const fs::path& file, std::string_view section,
                                       std::string_view key) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    // Without a section, reading starts at once but stops counting at the first header, so only
    // keys above every section are found.
    bool inSection = section.empty();
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = Trimmed(line);
        if (text.starts_with('[')) {
            inSection = !section.empty() && text == "[" + std::string(section) + "]";
            continue;
        }
        // Splits at the first '=', so the value may hold more of them. The first matching line
        // wins, and keys are compared with their case.
        const std::size_t equals = text.find('=');
        if (!inSection || equals == std::string_view::npos ||
            Trimmed(text.substr(0, equals)) != key) {
            continue;
        }
        std::string_view value = Trimmed(text.substr(equals + 1));
        // Needs two characters so that a lone quote is not taken as both ends. A value of "" comes
        // back as an empty string, not as nothing; `RetroArchFolder` treats both as the default.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::vector<CardFolder> EmulatorFoldersBelow(const EmulatorBases& bases) {
    std::vector<CardFolder> folders;
    // An empty base means the folder is unknown; without this test "emu.cfg" would be looked for
    // in the working directory. The same goes for `retroArch` below.
    if (!bases.flycastConfig.empty()) {
        // Flycast looks in its "VMU folder" first, then in its data folder.
        const std::optional<std::string> own =
            ReadSetting(bases.flycastConfig / "emu.cfg", "config", "Dreamcast.VMUPath");
        if (own && !own->empty()) AddIfFolder(folders, PathFromText(*own), CardFolderKind::Flycast);
    }
    AddIfFolder(folders, bases.flycastData, CardFolderKind::Flycast);
    if (!bases.retroArch.empty()) {
        const fs::path saves = RetroArchFolder(bases, "savefile_directory", "saves");
        AddIfFolder(folders, RetroArchFolder(bases, "system_directory", "system") / "dc",
                    CardFolderKind::RetroArchSystem);
        AddIfFolder(folders, saves, CardFolderKind::RetroArchSaves);
        // With saves sorted into a folder per core.
        AddIfFolder(folders, saves / "Flycast", CardFolderKind::RetroArchSaves);
    }
    AddIfFolder(folders, bases.redream, CardFolderKind::Redream);
    return folders;
}

// The folder itself comes first under `Any`, where names of several emulators are accepted; its
// subfolders get the definite kind their place implies.
std::vector<CardFolder> FoldersWithin(const fs::path& added) {
    std::vector<CardFolder> folders;
    AddIfFolder(folders, added, CardFolderKind::Any);
    AddIfFolder(folders, added / "data", CardFolderKind::Flycast);
    AddIfFolder(folders, added / "system" / "dc", CardFolderKind::RetroArchSystem);
    AddIfFolder(folders, added / "dc", CardFolderKind::RetroArchSystem);
    AddIfFolder(folders, added / "saves", CardFolderKind::RetroArchSaves);
    return folders;
}

}  // namespace card

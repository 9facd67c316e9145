// updater's own working folder. The program reads and writes its temporary files ("tmp.hex",
// the information files and the others it deletes at start and at the end), its diagnostic log
// ("Log/") and the pictures of "meta" by relative name, so it works in a folder of its own,
// where nothing of the user's is deleted with them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// <state>/tessel, where <state> is the user's folder for program state, the platform's way (one
// file per platform): on Linux $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state; on Windows %LOCALAPPDATA%. Empty when there is none.
std::filesystem::path UpdaterWorkingFolder();

// Makes `folder` (and the folders above it) when missing and makes it the current folder. Why
// not, in words, when that cannot be done (an empty `folder` included).
std::optional<std::string> EnterWorkingFolder(const std::filesystem::path& folder);

}  // namespace updater

// The setting that Savelink and tessel share: the folders the player added to look for cards in
// (an emulator's program folder, a folder of card files), one path a line in UTF-8, in
// <settings folder>/tessel/card-folders.txt.
#pragma once

#include <filesystem>
#include <vector>

#include "job/job.h"

namespace card {

// The user's settings folder, the platform's way (one file per platform): on Linux as the XDG
// base directories define it, $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config;
// on Windows the local application data folder (%LOCALAPPDATA%), as the card backups' folder.
// Empty when there is none.
std::filesystem::path UserConfigFolder();

// Where the setting lies in a settings folder.
std::filesystem::path AddedFoldersFile(const std::filesystem::path& configHome);

// The folders the file names, in its order, each once; none when there is no file.
std::vector<std::filesystem::path> ReadAddedFolders(const std::filesystem::path& file);

// Replaces the file with `folders` (its folder made when missing), whole or not at all.
job::Result<job::Done> WriteAddedFolders(const std::filesystem::path& file,
                                         const std::vector<std::filesystem::path>& folders);

}  // namespace card

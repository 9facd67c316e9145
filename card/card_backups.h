// Backups of the card taken before each card write, so that loading the wrong file can be
// undone by loading the backup: whole cards as .vmu files named by the time they were taken,
// in the user's data folder, the newest kBackupsKept of them kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "card/card_protocol.h"
#include "job/job.h"

namespace card {

inline constexpr std::size_t kBackupsKept = 20;

// The user's data folder, the platform's way (one file per platform): on Linux as the XDG base
// directories define it, $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; on
// Windows the local application data folder (%LOCALAPPDATA%). Empty when there is none.
std::filesystem::path UserDataFolder();

// Where backups go inside a data folder: <dataHome>/tessel/backups.
std::filesystem::path BackupFolder(const std::filesystem::path& dataHome);

// Stores `card` (in transfer order) as a new "<date>_<time>.vmu" in `folder` (created when
// missing), named by the local time `taken`; a name already taken gets "_2", "_3", ... The file
// stored, or a File error with the reason.
job::Result<std::filesystem::path> StoreBackup(const std::filesystem::path& folder,
                                               std::span<const std::uint8_t, kCardBytes> card,
                                               std::chrono::system_clock::time_point taken);

// Removes the oldest backups of `folder` beyond the newest `keep`; other files stay.
void PruneBackups(const std::filesystem::path& folder, std::size_t keep = kBackupsKept);

}  // namespace card

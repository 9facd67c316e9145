/*
 * Stores whole card images under names made from the local time and deletes the oldest ones.
 * PruneBackups judges age by name alone: StoreBackup writes the names and BackupStamp reads them
 * back, so the time format, the suffix and the pattern have to change together. Pruning is a
 * separate step that StoreBackup does not call.
 */
#include "card/card_backups.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <optional>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include "card/save_file.h"
#include "clock/local_time.h"

namespace fs = std::filesystem;

namespace card {

namespace {

constexpr unsigned kMaxSameSecond = 99;

// "2024-03-15_12-34-56" of a backup's name, and its number within that second (1 for none).
// None for any other name, a number too large for `unsigned` included.
std::optional<std::pair<std::string, unsigned>> BackupStamp(const fs::path& file) {
    static const std::regex kName(R"((\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(?:_(\d+))?\.vmu)");
    std::smatch match;
    const std::string name = file.filename().string();
    if (!std::regex_match(name, match, kName)) return std::nullopt;
    unsigned number = 1;
    if (match[2].matched) {
        const std::string digits = match[2].str();
        const auto [end, failure] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    }
    return std::pair(match[1].str(), number);
}

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const std::tm local = clocks::LocalTime(seconds);
    char text[32] = "";
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

}  // namespace

fs::path BackupFolder(const fs::path& dataHome) {
    return dataHome / "tessel" / "backups";
}

job::Result<fs::path> StoreBackup(const fs::path& folder,
                                  std::span<const std::uint8_t, kCardBytes> card,
                                  std::chrono::system_clock::time_point taken) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return FileError(failure.message());
    const std::string stamp = LocalTimeText(taken);
    for (unsigned n = 1; n <= kMaxSameSecond; ++n) {
        const fs::path file =
            folder / (stamp + (n > 1 ? "_" + std::to_string(n) : std::string()) + ".vmu");
        std::error_code unknown;
        // Looks at the entry itself, so a link whose target is gone also takes the name.
        if (fs::exists(fs::symlink_status(file, unknown))) continue;
        job::Result<std::unique_ptr<SaveFile>> backup = SaveFile::Create(file);
        if (!backup) return backup.error();
        if (job::Result<job::Done> appended = (*backup)->Append(card); !appended) {
            return appended.error();
        }
        if (job::Result<job::Done> committed = (*backup)->Commit(); !committed) {
            return committed.error();
        }
        // The path is returned only once Commit has succeeded; an error on the way ends the
        // attempt without trying the next number.
        return file;
    }
    return FileError("too many backups within one second");
}

void PruneBackups(const fs::path& folder, std::size_t keep) {
    std::vector<std::pair<std::pair<std::string, unsigned>, fs::path>> backups;
    std::error_code failure;
    // A folder that cannot be read to its end prunes nothing.
    for (fs::directory_iterator entry(folder, failure);
         !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
        if (const auto stamp = BackupStamp(entry->path()))
            backups.emplace_back(*stamp, entry->path());
    }
    if (failure) return;
    if (backups.size() <= keep) return;
    // The stamp's fields run from year to second at fixed widths, so text order is time order.
    // Equal stamps fall back to the number, which puts _10 after _9 where plain text would put it
    // before _2.
    std::ranges::sort(backups);
    // With 23 backups and keep at 20, indexes 0 to 2 go. A file that cannot be removed is passed
    // over and the rest are still tried.
    for (std::size_t i = 0; i + keep < backups.size(); ++i) fs::remove(backups[i].second, failure);
}

}  // namespace card

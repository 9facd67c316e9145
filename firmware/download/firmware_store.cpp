#include "firmware/download/firmware_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "clock/local_time.h"
#include "firmware/download/staging_folder.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr char kInfoFile[] = "info.txt";
constexpr char kFirmwareFile[] = "firmware.hex";
constexpr char kDateFile[] = "downloaded";
constexpr std::uintmax_t kMaxDateBytes = 32;

// A writer's folders: their names start with '.', as no entry's name does.
constexpr char kStagingPrefix[] = ".partial-";
constexpr char kReplacedPrefix[] = ".replaced-";
// How often an entry in the way is taken away before another writer's entry is kept instead.
constexpr int kReplaceAttempts = 8;
// How often an entry is read before it counts as one that cannot be trusted: a reader may meet
// it while another program replaces it.
constexpr int kReadAttempts = 3;
// What a writer left behind is removed once it is this old: no writer takes that long.
constexpr auto kAbandonedAfter = std::chrono::hours(1);

bool IsEntryNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool WriteWholeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The date file: decimal seconds since 1970, a line end allowed.
std::optional<system_clock::time_point> ReadDate(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return std::nullopt;
    if (fs::file_size(file, error) > kMaxDateBytes || error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    std::getline(in, text);
    long long seconds = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || seconds < 0)
        return std::nullopt;
    return system_clock::time_point(std::chrono::seconds(seconds));
}

// One entry of the store, checked; the reason it cannot be trusted otherwise. `gone` when there
// is no entry of that name.
std::optional<StoredFirmware> ReadEntry(const fs::path& entry, std::string& reason, bool& gone) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry, error);
    gone = status.type() == fs::file_type::not_found;
    if (gone) return std::nullopt;
    if (fs::is_symlink(status)) {
        reason = "a symbolic link";
        return std::nullopt;
    }
    if (!fs::is_directory(status)) {
        reason = "not a folder";
        return std::nullopt;
    }
    StoredFirmware stored;
    stored.entry = entry;
    const fs::path infoFile = entry / kInfoFile;
    if (fs::is_symlink(fs::symlink_status(infoFile, error))) {
        reason = "its information file is a symbolic link";
        return std::nullopt;
    }
    const std::optional<std::string> line = ReadInfoFileLine(infoFile, reason);
    if (!line) return std::nullopt;
    if (std::optional<std::string> problem = CheckInfoLine(*line, stored.firmware.info)) {
        reason = std::move(*problem);
        return std::nullopt;
    }
    if (StoreEntryName(stored.firmware.info.version) != entry.filename().string()) {
        reason = "its information line names another version";
        return std::nullopt;
    }
    const std::optional<system_clock::time_point> downloaded = ReadDate(entry / kDateFile);
    if (!downloaded) {
        reason = "its download date is missing or unreadable";
        return std::nullopt;
    }
    stored.downloaded = *downloaded;
    stored.firmware.hexFile = entry / kFirmwareFile;
    if (std::optional<std::string> problem = CheckFirmwareHex(stored.firmware.hexFile)) {
        reason = std::move(*problem);
        return std::nullopt;
    }
    return stored;
}

// Moves an entry out of the way in one step, so that a reader never meets it half removed;
// where it went, unless it could not be moved.
std::optional<fs::path> MoveAside(const fs::path& folder, const fs::path& entry) {
    fs::path aside = UniqueName(folder, kReplacedPrefix);
    std::error_code failed;
    fs::rename(entry, aside, failed);
    if (failed) return std::nullopt;
    return aside;
}

void RemoveAside(const std::optional<fs::path>& aside) {
    std::error_code ignored;
    if (aside) fs::remove_all(*aside, ignored);
}

}  // namespace

fs::path FirmwareStoreFolder(const fs::path& cacheHome) {
    return cacheHome / "tessel" / "firmware";
}

std::string StoreEntryName(std::string_view version) {
    std::string name;
    for (std::size_t i = 0; i < version.size(); ++i) {
        const char c = version[i];
        // A leading or trailing '.' is encoded too: no name is "." or "..", hidden, or cut short
        // by a file system that drops a trailing dot.
        const bool edgeDot = c == '.' && (i == 0 || i + 1 == version.size());
        if (IsEntryNameCharacter(c) && !edgeDot) {
            name.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            name += escaped;
        }
    }
    return name;
}

std::string LocalDate(system_clock::time_point when) {
    const std::time_t seconds = system_clock::to_time_t(when);
    const std::tm local = clocks::LocalTime(seconds);
    char text[16] = "";
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::optional<std::string> FirmwareStore::FolderProblem() const {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder_, error);
    if (fs::is_symlink(status)) {
        return "The firmware store " + folder_.string() + " is a symbolic link; it is not used.";
    }
    if (fs::exists(status) && !fs::is_directory(status)) {
        return "The firmware store " + folder_.string() + " is not a folder.";
    }
    return std::nullopt;
}

std::optional<std::string> FirmwareStore::Add(std::string_view infoLine, const fs::path& firmware,
                                              system_clock::time_point when) const {
    FirmwareInfo info;
    if (std::optional<std::string> problem = CheckInfoLine(infoLine, info)) return problem;
    const std::string name = StoreEntryName(info.version);
    if (name.empty()) return "The information line names no version.";
    if (std::optional<std::string> problem = FolderProblem()) return problem;
    std::error_code error;
    fs::create_directories(folder_, error);
    if (std::optional<std::string> problem = FolderProblem()) return problem;

    StagingFolder staging(folder_, kStagingPrefix);
    if (staging.path().empty()) {
        return "Cannot write in the firmware store " + folder_.string() + ": " +
               staging.error().message() + ".";
    }
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    if (!WriteWholeFile(staging.path() / kInfoFile, infoLine) ||
        !WriteWholeFile(staging.path() / kDateFile, std::to_string(seconds) + "\n") ||
        !fs::copy_file(firmware, staging.path() / kFirmwareFile, error)) {
        return "Cannot write in the firmware store " + folder_.string() +
               (error ? ": " + error.message() : std::string()) + ".";
    }
    // The copy is what is kept, so the copy is what is checked.
    if (std::optional<std::string> problem = CheckFirmwareHex(staging.path() / kFirmwareFile)) {
        return problem;
    }

    const fs::path target = folder_ / name;
    fs::rename(staging.path(), target, error);
    // An entry of this version is in the way: it is moved aside whole, the new one put in its
    // place at once, and only then the old one removed, so that a reader finds the old entry or
    // the new one, never a mixture, and finds none only for the moment between two renames.
    // Another program storing the same version at the same moment may put its entry in place
    // in between, as often as this one tries.
    for (int attempt = 0; error && attempt < kReplaceAttempts; ++attempt) {
        const std::optional<fs::path> aside = MoveAside(folder_, target);
        fs::rename(staging.path(), target, error);
        RemoveAside(aside);
    }
    if (error) {
        // The other program's entry is as good as this one.
        std::error_code ignored;
        if (fs::is_directory(fs::symlink_status(target, ignored))) return std::nullopt;
        return "Cannot store " + name + " in " + folder_.string() + ": " + error.message() + ".";
    }
    staging.Keep();
    Prune();
    return std::nullopt;
}

StoreListing FirmwareStore::List() const {
    StoreListing listing;
    listing.problem = FolderProblem();
    std::error_code error;
    if (listing.problem || !fs::exists(fs::symlink_status(folder_, error))) return listing;
    fs::directory_iterator entries(folder_, error);
    if (error) {
        listing.problem =
            "The firmware store " + folder_.string() + " cannot be read: " + error.message() + ".";
        return listing;
    }
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        const std::string name = entry.filename().string();
        if (name.starts_with('.')) continue;  // a writer's folder
        // Another program may replace or remove the entry while it is read: a failed read is
        // tried again, and an entry that has gone is no longer part of the store.
        std::string reason;
        bool gone = false;
        std::optional<StoredFirmware> stored;
        for (int attempt = 0; !stored && !gone && attempt < kReadAttempts; ++attempt) {
            stored = ReadEntry(entry, reason, gone);
        }
        if (stored) {
            listing.entries.push_back(std::move(*stored));
        } else if (!gone) {
            listing.skipped.push_back({name, std::move(reason)});
        }
    }
    if (error) {
        listing.problem =
            "The firmware store " + folder_.string() + " cannot be read: " + error.message() + ".";
    }
    std::ranges::sort(listing.entries, [](const StoredFirmware& a, const StoredFirmware& b) {
        if (a.downloaded != b.downloaded) return a.downloaded > b.downloaded;
        return a.entry.filename() < b.entry.filename();
    });
    return listing;
}

void FirmwareStore::Prune(std::size_t keep) const {
    const StoreListing listing = List();
    if (listing.problem) return;
    std::error_code ignored;
    for (std::size_t i = keep; i < listing.entries.size(); ++i) {
        RemoveAside(MoveAside(folder_, listing.entries[i].entry));
    }
    const auto abandoned = fs::file_time_type::clock::now() - kAbandonedAfter;
    std::error_code error;
    for (fs::directory_iterator entries(folder_, error);
         !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        const std::string name = path.filename().string();
        if (!name.starts_with(kStagingPrefix) && !name.starts_with(kReplacedPrefix)) continue;
        std::error_code unknown;
        const fs::file_time_type written = fs::last_write_time(path, unknown);
        if (!unknown && written < abandoned) fs::remove_all(path, ignored);
    }
}

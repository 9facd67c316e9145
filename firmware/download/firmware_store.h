// The firmware store: each firmware downloaded from the server is kept in the user's cache
// folder with its information line and the date, so that a converter can still be brought up
// to date when the server cannot be reached. One folder per version, named after it:
//
//   <store>/<version>/info.txt      the information line as fetched
//                    /firmware.hex  the firmware as fetched
//                    /downloaded    when, in seconds since 1970 (UTC)
//
// Nothing read back is trusted unchecked: an entry counts only while its information line
// parses, names its folder's version and a checksum, and its firmware reads as an image.
// Anything else in the folder is passed over, never changed. An entry is written in a folder
// of its own and renamed into place whole, so that two programs storing at once never leave a
// half-written entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/download/local_firmware.h"

namespace firmware {

inline constexpr std::size_t kFirmwareVersionsKept = 5;

// The user's cache folder: on Linux as the XDG base directories define it, $XDG_CACHE_HOME when
// it is an absolute path, else $HOME/.cache; on Windows %LOCALAPPDATA%. Empty when there is none.
std::filesystem::path UserCacheFolder();

// Where the store lies inside a cache folder: <cacheHome>/tessel/firmware.
std::filesystem::path FirmwareStoreFolder(const std::filesystem::path& cacheHome);

// The folder name of a version: ASCII letters, digits, '.', '-' and '_' as they are, every other
// byte as %XX, so that no name holds a path separator or leaves the store, and no two versions
// share a name. Empty for an empty version.
std::string StoreEntryName(std::string_view version);

// The local date "YYYY-MM-DD" of a point in time. Not for use by two threads at once.
std::string LocalDate(std::chrono::system_clock::time_point when);

struct StoredFirmware {
    LocalFirmware firmware;  // the entry's information line and HEX file
    std::chrono::system_clock::time_point downloaded;
    std::filesystem::path entry;  // the entry's folder
};

struct StoreListing {
    std::vector<StoredFirmware> entries;  // the trusted entries, newest download first
    // What else the folder holds that looks like an entry, and why it is passed over.
    struct Skipped {
        std::string name;  // the folder's name as it lies on disk
        std::string reason;
    };
    std::vector<Skipped> skipped;
    // Set when the store's folder cannot be used at all (it is a symbolic link, not a folder,
    // or cannot be read); a folder not made yet is an empty store.
    std::optional<std::string> problem;
};

class FirmwareStore {
public:
    explicit FirmwareStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Keeps a download: the information line and a copy of the firmware, dated `when`. An
    // entry of the same version is replaced; then only the newest kFirmwareVersionsKept stay.
    // The problem in words when nothing was stored.
    std::optional<std::string> Add(std::string_view infoLine, const std::filesystem::path& firmware,
                                   std::chrono::system_clock::time_point when) const;

    StoreListing List() const;

    // Removes the trusted entries beyond the newest `keep`, and what writers that were cut off
    // left behind.
    void Prune(std::size_t keep = kFirmwareVersionsKept) const;

private:
    // Why the store's folder cannot be used, if it cannot.
    std::optional<std::string> FolderProblem() const;

    std::filesystem::path folder_;
};

}  // namespace firmware

/*
 * Makes a randomly named folder inside a parent and removes it with its contents on destruction,
 * unless Keep has cleared the stored path.
 */
#include "firmware/download/staging_folder.h"

#include <cstdio>
#include <random>

namespace firmware {

namespace fs = std::filesystem;

namespace {

// Names tried before giving up: each is taken only by a folder of the same random name.
constexpr int kAttempts = 100;

}  // namespace

fs::path UniqueName(const fs::path& folder, const std::string& prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Sixteen hex digits, zero-padded, and the terminating NUL.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return folder / (prefix + suffix);
}

StagingFolder::StagingFolder(const fs::path& parent, const std::string& prefix) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const fs::path candidate = UniqueName(parent, prefix);
        // False without an error means a folder of that name is already there, so another name is
        // tried; a real error ends the attempts at once.
        if (fs::create_directory(candidate, error_)) {
            path_ = candidate;
            return;
        }
        if (error_) return;
    }
    // The last attempt left error_ clear, so the reason is set by hand.
    error_ = std::make_error_code(std::errc::file_exists);
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace firmware

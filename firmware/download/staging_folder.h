// A folder of a name of its own, in which files are made before they are put in place in one
// step, so that no reader ever meets them half-written.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace firmware {

// A name inside `folder`, starting with `prefix`, that no one else picks: a random suffix.
std::filesystem::path UniqueName(const std::filesystem::path& folder, const std::string& prefix);

// A fresh folder of a unique name inside `parent` (which must exist), removed with what it
// still holds when the object goes, unless kept.
class StagingFolder {
public:
    StagingFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Empty when no folder could be made; `error()` then says why.
    const std::filesystem::path& path() const { return path_; }
    const std::error_code& error() const { return error_; }
    // The folder has been put in place or taken over: it is no longer removed.
    void Keep() { path_.clear(); }

private:
    std::filesystem::path path_;
    std::error_code error_;
};

}  // namespace firmware

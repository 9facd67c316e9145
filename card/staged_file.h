// A safe file replace: a new file of a unique name, written beside the file it is to replace and
// put in that file's place in one step once it is complete. What the platform does differently
// lives in one file per platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "job/job.h"

namespace card {

// A file that cannot be read, created or written, for the reason the system gave.
inline job::Error FileError(std::string reason) {
    return job::Error(job::ErrorKind::File, std::move(reason));
}

class StagedFile {
public:
    // Checks that `target` can be created, or replaced by this user, and opens a new file of a
    // unique name in its folder, created exclusively (a link of that name is never followed).
    // A target that is a symbolic link stands for the file the link points to. A File error
    // with the system's reason when the target cannot be written. The name's random part comes
    // from `random`, freshly seeded unless a test fixes it.
    static job::Result<std::unique_ptr<StagedFile>> Open(
        const std::filesystem::path& target,
        std::mt19937 random = std::mt19937(std::random_device{}()));
    // Removes the file unless it was put in place or kept.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Appends `bytes` straight to the file.
    job::Result<job::Done> Write(std::span<const std::uint8_t> bytes);
    // Syncs the file, renames it over the target and syncs the folder, so that the new contents
    // survive a power loss. After a failure before the rename the file is still there to keep.
    job::Result<job::Done> Replace();
    // Closes the file and gives it the first of name(1), name(2), ... that is free, never
    // replacing a file; what it is kept as. A file with nothing written is removed (empty path).
    std::filesystem::path Keep(const std::function<std::filesystem::path(unsigned)>& name);

    // The file that is replaced: the target with its symbolic links followed.
    const std::filesystem::path& target() const { return target_; }

private:
    static constexpr unsigned kMaxTries = 99;  // unique and kept names tried before giving up

    // What moving the file to a name of its own came to.
    enum class Move { Done, NameTaken, Failed };

    StagedFile(std::filesystem::path target, std::filesystem::path staged, int fd)
        : target_(std::move(target)), staged_(std::move(staged)), fd_(fd) {}
    void CloseFile();
    // The platform's steps: the file removed, or moved to `to` unless that name (a link
    // included) is taken.
    void RemoveFile();
    Move MoveUnlessTaken(const std::filesystem::path& to);

    std::filesystem::path target_;
    std::filesystem::path staged_;  // empty once it was put in place, kept or removed
    int fd_;
    std::uintmax_t written_ = 0;
};

}  // namespace card

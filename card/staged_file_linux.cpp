#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "card/staged_file.h"

namespace fs = std::filesystem;

namespace card {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

std::string SystemError(int error = errno) {
    return std::strerror(error);
}

// The file `chosen` stands for: symbolic links followed to the file they point to, which need
// not exist yet.
job::Result<fs::path> Resolve(const fs::path& chosen) {
    fs::path path = chosen;
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        struct stat link {};
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        std::error_code failure;
        const fs::path to = fs::read_symlink(path, failure);
        if (failure) return FileError(failure.message());
        path = (to.is_absolute() ? to : path.parent_path() / to).lexically_normal();
    }
    return FileError(SystemError(ELOOP));
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whether the existing file `target` may be replaced by this user: a rename would replace a
// read-only file, or fail only at the end for a folder or another user's file in a sticky
// folder, so each is refused before anything is written.
job::Result<job::Done> Replaceable(const fs::path& target, const struct stat& file) {
    if (S_ISDIR(file.st_mode)) return FileError("it is a folder");
    if (!S_ISREG(file.st_mode)) return FileError("it is not a regular file");
    // A file without write permission for anyone is read-only even for the superuser.
    if ((file.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
        return FileError("it is read-only");
    }
    struct stat folder {};
    if (stat(FolderOf(target).c_str(), &folder) != 0) return FileError(SystemError());
    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
        folder.st_uid != user) {
        return FileError(
            "it belongs to another user, in a folder where only its owner may replace it");
    }
    return job::Done{};
}

std::string RandomSuffix(std::mt19937& random) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(8, ' ');
    for (char& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

}  // namespace

job::Result<std::unique_ptr<StagedFile>> StagedFile::Open(const fs::path& chosen,
                                                          std::mt19937 random) {
    const job::Result<fs::path> resolved = Resolve(chosen);
    if (!resolved) return resolved.error();
    const fs::path& target = *resolved;
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return FileError(SystemError());
    if (exists) {
        if (job::Result<job::Done> replaceable = Replaceable(target, existing); !replaceable) {
            return replaceable.error();
        }
    }

    // Until it is complete, a new file is as private as the one it replaces; a file that
    // replaces nothing gets the usual mode.
    const mode_t mode = exists ? 0600 : 0666;
    for (unsigned attempt = 0; attempt < kMaxTries; ++attempt) {
        const fs::path staged =
            FolderOf(target) / ("." + target.filename().string() + "." + RandomSuffix(random));
        const int fd =
            open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return FileError(SystemError());
        std::unique_ptr<StagedFile> file(new StagedFile(target, staged, fd));
        if (exists) {
            // The replaced file's owner and group where this user may give them, and its mode.
            if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                [[maybe_unused]] const int ignored =
                    fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
            }
            if (fchmod(fd, existing.st_mode & 0777) != 0) return FileError(SystemError());
        }
        return file;
    }
    return FileError(SystemError(EEXIST));
}

void StagedFile::CloseFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

job::Result<job::Done> StagedFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return FileError(SystemError(count < 0 ? errno : ENOSPC));
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        written_ += static_cast<std::uintmax_t>(count);
    }
    return job::Done{};
}

job::Result<job::Done> StagedFile::Replace() {
    if (fsync(fd_) != 0) return FileError(SystemError() + " (while syncing the file)");
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return FileError(SystemError());
    if (std::rename(staged_.c_str(), target_.c_str()) != 0) return FileError(SystemError());
    staged_.clear();
    // The rename itself lasts only once the folder is synced.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    const int reason = errno;
    if (folder >= 0) close(folder);
    if (!synced) return FileError(SystemError(reason) + " (while syncing the folder)");
    return job::Done{};
}

void StagedFile::RemoveFile() {
    unlink(staged_.c_str());
}

StagedFile::Move StagedFile::MoveUnlessTaken(const fs::path& to) {
    if (renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Move::Done;
    }
    if (errno == EEXIST) return Move::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Move::Failed;
    // A file system without the flag: look first.
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) return Move::NameTaken;
    return std::rename(staged_.c_str(), to.c_str()) == 0 ? Move::Done : Move::Failed;
}

}  // namespace card

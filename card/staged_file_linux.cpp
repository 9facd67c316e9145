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

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

std::string SystemError(int error = errno) {
    return std::strerror(error);
}

// The file `path` stands for: symbolic links followed to the file they point to, which need
// not exist yet.
bool Resolve(fs::path& path, std::string& error) {
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        struct stat link {};
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
        std::error_code failure;
        const fs::path to = fs::read_symlink(path, failure);
        if (failure) {
            error = failure.message();
            return false;
        }
        path = (to.is_absolute() ? to : path.parent_path() / to).lexically_normal();
    }
    error = SystemError(ELOOP);
    return false;
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whether the existing file `target` may be replaced by this user: a rename would replace a
// read-only file, or fail only at the end for a folder or another user's file in a sticky
// folder, so each is refused before anything is written.
bool Replaceable(const fs::path& target, const struct stat& file, std::string& error) {
    if (S_ISDIR(file.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    // A file without write permission for anyone is read-only even for the superuser.
    if ((file.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
        error = "it is read-only";
        return false;
    }
    struct stat folder {};
    if (stat(FolderOf(target).c_str(), &folder) != 0) {
        error = SystemError();
        return false;
    }
    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
        folder.st_uid != user) {
        error = "it belongs to another user, in a folder where only its owner may replace it";
        return false;
    }
    return true;
}

std::string RandomSuffix(std::mt19937& random) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(8, ' ');
    for (char& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

// Renames `from` to `to` unless `to` exists (a link of that name included).
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // A file system without the flag: look first.
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::unique_ptr<StagedFile> StagedFile::Open(const fs::path& chosen, std::string& error,
                                             std::mt19937 random) {
    fs::path target = chosen;
    if (!Resolve(target, error)) return nullptr;
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        error = SystemError();
        return nullptr;
    }
    if (exists && !Replaceable(target, existing, error)) return nullptr;

    // Until it is complete, a new file is as private as the one it replaces; a file that
    // replaces nothing gets the usual mode.
    const mode_t mode = exists ? 0600 : 0666;
    for (unsigned attempt = 0; attempt < kMaxTries; ++attempt) {
        const fs::path staged =
            FolderOf(target) / ("." + target.filename().string() + "." + RandomSuffix(random));
        const int fd =
            open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = SystemError();
            return nullptr;
        }
        std::unique_ptr<StagedFile> file(new StagedFile(target, staged, fd));
        if (exists) {
            // The replaced file's owner and group where this user may give them, and its mode.
            if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                [[maybe_unused]] const int ignored =
                    fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
            }
            if (fchmod(fd, existing.st_mode & 0777) != 0) {
                error = SystemError();
                return nullptr;
            }
        }
        return file;
    }
    error = SystemError(EEXIST);
    return nullptr;
}

void StagedFile::closeFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool StagedFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = SystemError(count < 0 ? errno : ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        written_ += static_cast<std::uintmax_t>(count);
    }
    return true;
}

bool StagedFile::replace(std::string& error) {
    if (fsync(fd_) != 0) {
        error = SystemError() + " (while syncing the file)";
        return false;
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        error = SystemError();
        return false;
    }
    if (std::rename(staged_.c_str(), target_.c_str()) != 0) {
        error = SystemError();
        return false;
    }
    staged_.clear();
    // The rename itself lasts only once the folder is synced.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (!synced) error = SystemError() + " (while syncing the folder)";
    if (folder >= 0) close(folder);
    return synced;
}

void StagedFile::removeFile() {
    unlink(staged_.c_str());
}

StagedFile::Move StagedFile::moveUnlessTaken(const fs::path& to) {
    if (RenameNoReplace(staged_, to)) return Move::Done;
    return errno == EEXIST ? Move::NameTaken : Move::Failed;
}

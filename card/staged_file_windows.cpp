// On Windows: the new file is created with CREATE_NEW (never through an existing name or link),
// flushed with FlushFileBuffers, and put in place by ReplaceFileW, which keeps the replaced
// file's attributes and security, or by MoveFileExW with write-through where there is nothing to
// replace. Every path is made whole first: ReplaceFileW fails on relative ones. The file is held
// as a C runtime descriptor over its handle, as the class keeps it on every platform.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#include <system_error>

#include "card/staged_file.h"

namespace fs = std::filesystem;

namespace card {

namespace {

std::string SystemError(DWORD error = GetLastError()) {
    return std::system_category().message(static_cast<int>(error));
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The file `chosen` stands for, as a whole path: a symbolic link (or another reparse point)
// followed to the file it leads to.
job::Result<fs::path> Resolve(const fs::path& chosen) {
    std::error_code failure;
    fs::path target = fs::absolute(chosen, failure);
    if (failure) return FileError(failure.message());
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return target;
    }
    const HANDLE existing =
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return target;  // a link to nothing (yet)
    wchar_t final[MAX_PATH * 4];
    const DWORD length =
        GetFinalPathNameByHandleW(existing, final, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    CloseHandle(existing);
    if (length == 0 || length >= MAX_PATH * 4) return FileError(SystemError());
    return fs::path(std::wstring(final, length));
}

// Whether the existing file `target` may be replaced: a folder, a device or a read-only file is
// refused before anything is written.
job::Result<job::Done> Replaceable(const fs::path& target, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileError("it is a folder");
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileError("it is not a regular file");
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileError("it is read-only");
    // Write access as the file's security grants it to this user.
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FileError(GetLastError() == ERROR_ACCESS_DENIED ? "it is read-only" : SystemError());
    }
    CloseHandle(file);
    return job::Done{};
}

std::wstring RandomSuffix(std::mt19937& random) {
    static constexpr wchar_t kLetters[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters / sizeof kLetters[0] - 2);
    std::wstring suffix(8, L' ');
    for (wchar_t& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

}  // namespace

job::Result<std::unique_ptr<StagedFile>> StagedFile::Open(const fs::path& chosen,
                                                          std::mt19937 random) {
    const job::Result<fs::path> resolved = Resolve(chosen);
    if (!resolved) return resolved.error();
    const fs::path& target = *resolved;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return FileError(SystemError());
    if (exists) {
        if (job::Result<job::Done> replaceable = Replaceable(target, attributes); !replaceable) {
            return replaceable.error();
        }
    }

    for (unsigned attempt = 0; attempt < kMaxTries; ++attempt) {
        const fs::path staged = target.parent_path() /
                                (L"." + target.filename().wstring() + L"." + RandomSuffix(random));
        const HANDLE file = CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD failure = GetLastError();
            if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) continue;
            return FileError(SystemError(failure));
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileW(staged.c_str());
            return FileError("no file descriptor is free");
        }
        return std::unique_ptr<StagedFile>(new StagedFile(target, staged, fd));
    }
    return FileError(SystemError(ERROR_FILE_EXISTS));
}

void StagedFile::CloseFile() {
    if (fd_ >= 0) _close(fd_);  // closes the handle too
    fd_ = -1;
}

job::Result<job::Done> StagedFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        DWORD count = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(HandleOf(fd_), bytes.data(), asked, &count, nullptr) || count == 0) {
            return FileError(SystemError(
                count == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError()));
        }
        bytes = bytes.subspan(count);
        written_ += count;
    }
    return job::Done{};
}

job::Result<job::Done> StagedFile::Replace() {
    if (!FlushFileBuffers(HandleOf(fd_))) {
        return FileError(SystemError() + " (while syncing the file)");
    }
    CloseFile();
    // ReplaceFileW keeps what the replaced file had (attributes, security, creation time); where
    // there is none, the move is written through before it returns.
    bool placed = ReplaceFileW(target_.c_str(), staged_.c_str(), nullptr, 0, nullptr, nullptr);
    if (!placed && GetLastError() == ERROR_FILE_NOT_FOUND &&
        GetFileAttributesW(target_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        placed = MoveFileExW(staged_.c_str(), target_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!placed) return FileError(SystemError());
    staged_.clear();
    return job::Done{};
}

void StagedFile::RemoveFile() {
    DeleteFileW(staged_.c_str());
}

StagedFile::Move StagedFile::MoveUnlessTaken(const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing name (a link included) is never replaced.
    if (MoveFileExW(staged_.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return Move::Done;
    const DWORD failure = GetLastError();
    return failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS ? Move::NameTaken
                                                                           : Move::Failed;
}

}  // namespace card

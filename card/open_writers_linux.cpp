/*
 * Finds a process that has a file open for writing by walking the descriptors of each process in
 * /proc. A descriptor is matched to the file by identity, then its access mode is read from
 * fdinfo; the first writer found ends the search.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "card/open_writers.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// The access mode in an open file's "flags:" line (octal) of /proc/PID/fdinfo/FD.
bool OpenedForWriting(const fs::path& info) {
    std::ifstream in(info);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags:", 0) != 0) continue;
        // The 6 skips "flags:", and `strtoul` skips the blanks after it. Octal 0100002 masked with
        // `O_ACCMODE` leaves 2, which is `O_RDWR`.
        const unsigned long flags = std::strtoul(line.c_str() + 6, nullptr, 8);
        const unsigned long mode = flags & O_ACCMODE;
        return mode == O_WRONLY || mode == O_RDWR;
    }
    return false;
}

std::string ProcessName(const fs::path& process) {
    std::ifstream in(process / "comm");
    std::string name;
    std::getline(in, name);
    const std::string number = process.filename().string();
    return name.empty() ? "process " + number : name + " (process " + number + ")";
}

}  // namespace

std::optional<std::string> OpenForWritingBy(const fs::path& file) {
    struct stat target {};
    if (stat(file.c_str(), &target) != 0) return std::nullopt;
    std::error_code failure;
    // Processes of other users, and ones that end meanwhile, cannot be looked into: passed over.
    for (fs::directory_iterator process("/proc", failure), end; !failure && process != end;
         process.increment(failure)) {
        const std::string pid = process->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A separate error code, so that a process that cannot be listed ends only its own loop
        // and not the walk over /proc.
        std::error_code closed;
        for (fs::directory_iterator fd(process->path() / "fd", closed); !closed && fd != end;
             fd.increment(closed)) {
            struct stat open {};
            // `stat` follows the descriptor's link, and device and inode together identify the
            // file, so it is found even if opened by another path or a hard link.
            if (stat(fd->path().c_str(), &open) != 0 || open.st_dev != target.st_dev ||
                open.st_ino != target.st_ino) {
                continue;
            }
            if (OpenedForWriting(process->path() / "fdinfo" / fd->path().filename())) {
                return ProcessName(process->path());
            }
        }
    }
    return std::nullopt;
}

}  // namespace card

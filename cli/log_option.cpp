#include "cli/log_option.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/console.h"

namespace fs = std::filesystem;

namespace cli {

bool OpenLog(diagnostic_log::HtmlLog& log, const fs::path& path, std::time_t start) {
    std::error_code error;
    const bool folder = path.filename().empty() || fs::is_directory(path, error);
    const fs::path file = folder ? diagnostic_log::FilePath(path, start) : path;
    if (folder) fs::create_directories(file.parent_path(), error);
    errno = 0;
    if (folder) {
        log.Open(path, start);
    } else {
        log.Append(path);
    }
    if (log.IsOpen()) return true;
    const int reason = errno;
    Error("cannot open the log file %s%s%s", file.string().c_str(), reason != 0 ? ": " : "",
          reason != 0 ? std::strerror(reason) : "");
    return false;
}

}  // namespace cli

// Where tessel --log PATH writes the jobs' log lines: into the file PATH, after what it holds;
// or, where PATH is a folder (one there already, or a path ending in a separator), into a new
// file in PATH/Log/ named by the start time, as updater writes its diagnostic log.
#pragma once

#include <ctime>
#include <filesystem>

#include "diagnostic_log/html_log.h"

namespace cli {

// Opens `log` for the run that started at `start`; false, told, when it cannot be opened.
bool OpenLog(diagnostic_log::HtmlLog& log, const std::filesystem::path& path, std::time_t start);

}  // namespace cli

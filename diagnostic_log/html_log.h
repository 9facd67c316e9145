// The diagnostic log of updater: one HTML file per run in the folder "Log" of the working
// folder, and the same text on the debug output (standard error when TESSEL_DEBUG=1). The
// program opens one and hands it down to every part that logs; those see only a job::LogSink
// and report events, which this log writes as its HTML lines.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "job/log_sink.h"

namespace diagnostic_log {

// "Log/%Y-%m-%d-%H-%M-%S.htm" under workDir for the local time `start`.
std::filesystem::path FilePath(const std::filesystem::path& workDir, std::time_t start);

// Events may come from the window's thread and from a job's worker at once; each line is
// written whole.
class HtmlLog final : public job::LogSink {
public:
    // Writes to the debug output only until opened.
    HtmlLog();
    HtmlLog(const HtmlLog&) = delete;
    HtmlLog& operator=(const HtmlLog&) = delete;
    ~HtmlLog() override { Close(); }

    // Creates the log file (emptying one of the same name) and writes its first line "<pre>\n".
    // The folder "Log" is not created: without it the log goes to the debug output only.
    void Open(const std::filesystem::path& workDir, std::time_t start);
    // Opens `file` to add to what it holds (creating it when missing), and writes "<pre>\n".
    void Append(const std::filesystem::path& file);
    void Close();
    // Whether this run's log file is open.
    bool IsOpen() const;

    // Writes the event's line (diagnostic_log/html_line.h) to the debug output, then appends it
    // to the file (line feeds as CR LF).
    void Take(const job::LogEvent& event) override;

    // Forces what has been written so far out to the disk.
    void Flush() override;

private:
    void OpenFile(const std::filesystem::path& file, std::ios::openmode mode);
    void Write(std::string_view text);

    const bool debugOutput_;
    mutable std::mutex mutex_;
    std::ofstream file_;
};

}  // namespace diagnostic_log

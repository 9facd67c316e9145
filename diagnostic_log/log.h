// The diagnostic log of updater: one HTML file per run in the folder "Log" of the working
// folder, and the same text on the debug output (standard error when TESSEL_DEBUG=1). The
// program opens one and hands it down to every part that logs; those see only a job::LogSink.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "job/job.h"

// A formatted line is cut to fit this buffer, its terminator included.
inline constexpr std::size_t kLogLineSize = 256;

// "Log/%Y-%m-%d-%H-%M-%S.htm" under workDir for the local time `start`.
std::filesystem::path LogFilePath(const std::filesystem::path& workDir, std::time_t start);

// Lines may come from the window's thread and from a job's worker at once; each is written
// whole.
class DiagnosticLog final : public job::LogSink {
public:
    // Writes to the debug output only until opened.
    DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;
    ~DiagnosticLog() override { Close(); }

    // Creates the log file (emptying one of the same name) and writes its first line "<pre>\n".
    // The folder "Log" is not created: without it the log goes to the debug output only.
    void Open(const std::filesystem::path& workDir, std::time_t start);
    // Opens `file` to add to what it holds (creating it when missing), and writes "<pre>\n".
    void Append(const std::filesystem::path& file);
    void Close();
    // Whether this run's log file is open.
    bool IsOpen() const;

    // Writes `text` to the debug output, then appends it to the file (line feeds as CR LF).
    void Write(std::string_view text) override;

    // Forces what has been written so far out to the disk.
    void Flush() override;

private:
    void OpenFile(const std::filesystem::path& file, std::ios::openmode mode);

    const bool debugOutput_;
    mutable std::mutex mutex_;
    std::ofstream file_;
};

// Formats printf-style and writes the line to `log`. A line that does not fit is cut to
// 255 characters; its last character is then made a line feed so the next line starts fresh.
void LogPrintf(job::LogSink& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Escapes text that comes from outside the program (a line of a firmware file, a field of
// the server's information file) so the log stays plain text in a browser.
std::string LogEscape(std::string_view text);

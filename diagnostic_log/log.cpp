#include "diagnostic_log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock/local_time.h"

namespace {

bool DebugOutputRequested() {
    const char* value = std::getenv("TESSEL_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The file is written the way a text-mode stream on the original platform stores it.
void WriteWithCrLf(std::ofstream& file, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', start)) {
        file.write(text.data() + start, static_cast<std::streamsize>(at - start));
        file << "\r\n";
        start = at + 1;
    }
    file.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

}  // namespace

std::filesystem::path LogFilePath(const std::filesystem::path& workDir, std::time_t start) {
    const std::tm local = clocks::LocalTime(start);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S.htm", &local);
    return workDir / "Log" / name;
}

DiagnosticLog::DiagnosticLog() : debugOutput_(DebugOutputRequested()) {}

void DiagnosticLog::Open(const std::filesystem::path& workDir, std::time_t start) {
    OpenFile(LogFilePath(workDir, start), std::ios::trunc);
}

void DiagnosticLog::Append(const std::filesystem::path& file) {
    OpenFile(file, std::ios::app);
}

void DiagnosticLog::OpenFile(const std::filesystem::path& file, std::ios::openmode mode) {
    Close();
    {
        const std::lock_guard lock(mutex_);
        file_.open(file, std::ios::binary | std::ios::out | mode);
    }
    Write("<pre>\n");
}

void DiagnosticLog::Close() {
    const std::lock_guard lock(mutex_);
    if (file_.is_open()) file_.close();
    file_.clear();
}

bool DiagnosticLog::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return file_.is_open();
}

void DiagnosticLog::Write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (debugOutput_) std::fwrite(text.data(), 1, text.size(), stderr);
    if (file_.is_open()) WriteWithCrLf(file_, text);
}

void DiagnosticLog::Flush() {
    const std::lock_guard lock(mutex_);
    if (file_.is_open()) file_.flush();
}

void LogPrintf(job::LogSink& log, const char* format, ...) {
    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, kLogLineSize, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) >= kLogLineSize) line[kLogLineSize - 2] = '\n';
    log.Write(line);
}

std::string LogEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

#include "diagnostic_log/html_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock/local_time.h"
#include "diagnostic_log/html_line.h"

namespace diagnostic_log {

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

std::filesystem::path FilePath(const std::filesystem::path& workDir, std::time_t start) {
    const std::tm local = clocks::LocalTime(start);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S.htm", &local);
    return workDir / "Log" / name;
}

HtmlLog::HtmlLog() : debugOutput_(DebugOutputRequested()) {}

void HtmlLog::Open(const std::filesystem::path& workDir, std::time_t start) {
    OpenFile(FilePath(workDir, start), std::ios::trunc);
}

void HtmlLog::Append(const std::filesystem::path& file) {
    OpenFile(file, std::ios::app);
}

void HtmlLog::OpenFile(const std::filesystem::path& file, std::ios::openmode mode) {
    Close();
    {
        const std::lock_guard lock(mutex_);
        file_.open(file, std::ios::binary | std::ios::out | mode);
    }
    Write(kFirstLine);
}

void HtmlLog::Close() {
    const std::lock_guard lock(mutex_);
    if (file_.is_open()) file_.close();
    file_.clear();
}

bool HtmlLog::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return file_.is_open();
}

void HtmlLog::Write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (debugOutput_) std::fwrite(text.data(), 1, text.size(), stderr);
    if (file_.is_open()) WriteWithCrLf(file_, text);
}

void HtmlLog::Take(const job::LogEvent& event) {
    Write(HtmlLine(event));
}

void HtmlLog::Flush() {
    const std::lock_guard lock(mutex_);
    if (file_.is_open()) file_.flush();
}

}  // namespace diagnostic_log

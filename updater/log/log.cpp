#include "updater/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "clock/local_time.h"

namespace {

// The log file of this run; not open when it could not be created.
std::ofstream g_logFile;

bool DebugOutputEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("TESSEL_DEBUG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

// The file is written the way a text-mode stream on the original platform stores it.
void WriteWithCrLf(std::ofstream& file, const char* text) {
    const char* start = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            file.write(start, p - start);
            file << "\r\n";
            start = p + 1;
        }
    }
    file << start;
}

}  // namespace

std::filesystem::path LogFilePath(const std::filesystem::path& workDir, std::time_t start) {
    const std::tm local = LocalTime(start);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S.htm", &local);
    return workDir / "Log" / name;
}

void LogOpen(const std::filesystem::path& workDir, std::time_t start) {
    LogClose();
    g_logFile.open(LogFilePath(workDir, start), std::ios::binary | std::ios::trunc);
    LogWrite("<pre>\n");
}

void LogClose() {
    if (g_logFile.is_open()) g_logFile.close();
    g_logFile.clear();
}

void LogWrite(const char* text) {
    if (DebugOutputEnabled()) std::fputs(text, stderr);
    if (g_logFile.is_open()) WriteWithCrLf(g_logFile, text);
}

bool LogIsOpen() {
    return g_logFile.is_open();
}

void LogPrintf(const char* format, ...) {
    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, kLogLineSize, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) >= kLogLineSize) line[kLogLineSize - 2] = '\n';
    LogWrite(line);
}

void LogFlush() {
    if (g_logFile.is_open()) g_logFile.flush();
}

std::string LogEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the "&" of an inserted "&lt;" is not escaped again.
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

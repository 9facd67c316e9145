// The diagnostic log of updater: one HTML file per run in the folder "Log" of the working
// folder, and the same text on the debug output (standard error when TESSEL_DEBUG=1). The one
// log of the process: every part of updater's core writes its lines here.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

// A formatted line is cut to fit this buffer, its terminator included.
inline constexpr std::size_t kLogLineSize = 256;

// "Log/%Y-%m-%d-%H-%M-%S.htm" under workDir for the local time `start`.
std::filesystem::path LogFilePath(const std::filesystem::path& workDir, std::time_t start);

// Creates the log file (emptying one of the same name) and writes its first line "<pre>\n".
// The folder "Log" is not created: without it the log goes to the debug output only.
void LogOpen(const std::filesystem::path& workDir, std::time_t start);
void LogClose();
// Whether this run's log file is open.
bool LogIsOpen();

// Writes `text` to the debug output, then appends it to the file (line feeds as CR LF).
void LogWrite(const char* text);

// Formats printf-style and writes the line. A line that does not fit is cut to
// 255 characters; its last character is then made a line feed so the next line starts fresh.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forces what has been written so far out to the disk.
void LogFlush();

// Escapes text that comes from outside the program (a line of a firmware file, a field of
// the server's information file) so the log stays plain text in a browser.
std::string LogEscape(std::string_view text);

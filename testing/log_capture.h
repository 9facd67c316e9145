// Opens the diagnostic log in a temporary folder so a test can read back what was logged.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/log/log.h"

class LogCapture {
public:
    // A folder per process: test programs of several build folders may run at the same time.
    LogCapture()
        : dir_(std::filesystem::temp_directory_path() /
               ("tessel-log-capture-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Log");
        LogOpen(dir_, start_);
    }
    ~LogCapture() {
        LogClose();
        std::filesystem::remove_all(dir_);
    }
    // The log file as it lies on disk.
    std::filesystem::path FilePath() const { return LogFilePath(dir_, start_); }

    // What was logged after the first line, with line feeds as the program wrote them.
    std::string Text() const {
        LogFlush();
        std::ifstream file(LogFilePath(dir_, start_), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::string plain;
        for (char c : text) {
            if (c != '\r') plain += c;
        }
        return plain.substr(std::string("<pre>\n").size());
    }

private:
    std::filesystem::path dir_;
    std::time_t start_ = 0;
};

// A diagnostic log opened in a temporary folder, so a test can hand it to what it tests and read
// back what was logged.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "diagnostic_log/html_log.h"

class LogCapture {
public:
    // A folder per capture: test programs of several build folders may run at the same time,
    // and one program may hold several captures.
    LogCapture()
        : dir_(std::filesystem::temp_directory_path() /
               ("tessel-log-capture-" + std::to_string(::getpid()) + "-" +
                std::to_string(NextNumber()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Log");
        log_.Open(dir_, start_);
    }
    ~LogCapture() {
        log_.Close();
        std::filesystem::remove_all(dir_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    diagnostic_log::HtmlLog& log() { return log_; }
    // The log file as it lies on disk.
    std::filesystem::path FilePath() const { return diagnostic_log::FilePath(dir_, start_); }

    // What was logged after the first line, with line feeds as the program wrote them.
    std::string Text() const {
        log_.Flush();
        std::ifstream file(diagnostic_log::FilePath(dir_, start_), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::string plain;
        for (char c : text) {
            if (c != '\r') plain += c;
        }
        return plain.substr(std::string("<pre>\n").size());
    }

private:
    static int NextNumber() {
        static std::atomic<int> next{0};
        return next++;
    }

    std::filesystem::path dir_;
    std::time_t start_ = 0;
    mutable diagnostic_log::HtmlLog log_;  // Text() puts what it holds on disk first
};

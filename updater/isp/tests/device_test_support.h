// Pieces shared by the tests of the programming sequence and of the device commands: a box
// recorder, a temporary working folder, the virtual converter's report trace, and Intel HEX
// text made from an image.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "updater/log/error_box.h"

// Records every box instead of showing it.
class BoxRecorder {
public:
    BoxRecorder() {
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            shown.push_back(request);
            return 1;
        });
    }
    ~BoxRecorder() { SetMessageBoxPresenter(nullptr); }
    std::vector<MessageBoxRequest> shown;
};

// A fresh folder made the current directory for the test's lifetime (the programming sequence
// reads "tmp.hex" from the current directory).
class WorkFolder {
public:
    WorkFolder()
        : previous_(std::filesystem::current_path()),
          dir_(std::filesystem::temp_directory_path() /
               ("tessel-work-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~WorkFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One report of the trace that tessel-sim --trace writes: "SECONDS DIRECTION IDENTITY BYTES".
struct TracedReport {
    double seconds = 0;
    std::string direction;  // "out" (host to device) or "in"
    std::string identity;
    std::vector<std::uint8_t> bytes;
};

// Reads the reports traced after Mark().
class SimTrace {
public:
    explicit SimTrace(std::filesystem::path path) : path_(std::move(path)) {}
    void Mark() { mark_ = Lines().size(); }
    std::vector<TracedReport> Since(const std::string& direction = "out") const {
        const std::vector<std::string> lines = Lines();
        std::vector<TracedReport> reports;
        for (std::size_t i = mark_; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            TracedReport report;
            in >> report.seconds >> report.direction >> report.identity;
            unsigned byte = 0;
            while (in >> std::hex >> byte) report.bytes.push_back(static_cast<std::uint8_t>(byte));
            if (report.direction == direction) reports.push_back(std::move(report));
        }
        return reports;
    }

private:
    std::vector<std::string> Lines() const {
        std::ifstream file(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    std::filesystem::path path_;
    std::size_t mark_ = 0;
};

// Intel HEX of `image`: 16-byte data records at running addresses, an extended linear address
// record at every 64 KiB, and the end-of-file record.
inline std::string HexFileOf(const std::vector<std::uint8_t>& image) {
    std::string text;
    auto record = [&text](unsigned type, unsigned address, const std::uint8_t* data,
                          std::size_t count) {
        char field[16];
        unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
        std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                      address & 0xFFFF, type);
        text += field;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[i]);
            text += field;
            sum += data[i];
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    };
    for (std::size_t offset = 0; offset < image.size(); offset += 16) {
        if (offset % 0x10000 == 0) {
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(offset >> 24),
                                           static_cast<std::uint8_t>(offset >> 16)};
            record(4, 0, upper, 2);
        }
        const std::size_t count = std::min<std::size_t>(16, image.size() - offset);
        record(0, static_cast<unsigned>(offset), image.data() + offset, count);
    }
    record(1, 0, nullptr, 0);
    return text;
}

// An image whose bytes differ from their neighbours and are never 0, so that any misplaced,
// lost or padded byte shows.
inline std::vector<std::uint8_t> PatternImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return image;
}

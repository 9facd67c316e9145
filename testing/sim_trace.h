// The virtual converter's report trace (tessel-sim --trace), as a test reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

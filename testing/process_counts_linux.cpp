/*
 * Reads the process's own entries under /proc/self: one per descriptor, one per thread, and the
 * memory figures. Describe prints the counts it is given but lists the descriptors open at the
 * time of its call, so the two can differ.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/process_counts.h"

namespace fs = std::filesystem;

namespace {

// What each open descriptor is, one line each ("3 -> /dev/pts/4").
std::string Descriptors() {
    std::string lines;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        lines += entry.path().filename().string() + " -> " +
                 fs::read_symlink(entry.path(), error).string() + "\n";
    }
    return lines;
}

}  // namespace

ProcessCounts CountProcess() {
    ProcessCounts counts;
    std::error_code error;
    // The directory's own descriptor is among those listed, in every count alike.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        ++counts.handles;
        // A target such as /dev/pts/4 counts as a device, "pipe:[81]" does not; an unreadable link
        // gives an empty path and counts as a handle only.
        if (fs::read_symlink(entry.path(), error).string().starts_with("/dev/")) ++counts.devices;
    }
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        ++counts.threads;
    }
    return counts;
}

bool CountsDeviceNodes() {
    return true;
}

std::string Describe(const ProcessCounts& counts) {
    return std::to_string(counts.handles) + " descriptors (" + std::to_string(counts.devices) +
           " devices), " + std::to_string(counts.threads) + " threads:\n" + Descriptors();
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    // Both figures are in pages: 500 resident pages of 4096 bytes give 2048000.
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

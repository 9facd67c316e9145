// What this process holds, counted to show that a job left nothing behind: one file per
// platform.
#pragma once

#include <cstddef>
#include <string>

struct ProcessCounts {
    std::size_t handles = 0;  // open file descriptors (Linux), handles (Windows)
    std::size_t devices = 0;  // of the descriptors, those of device nodes (Linux; on Windows
                              // device handles are among the handles)
    std::size_t threads = 0;

    bool operator==(const ProcessCounts&) const = default;
};

ProcessCounts CountProcess();

// Whether `devices` is counted here (on Windows device handles are among the handles).
bool CountsDeviceNodes();

// "12 handles (2 devices), 3 threads", and on Linux what each descriptor is.
std::string Describe(const ProcessCounts& counts);

// The process's resident memory in bytes (its working set on Windows).
std::size_t ResidentBytes();

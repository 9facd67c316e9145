// The tessel-sim harness: a umockdev testbed in which the virtual converter appears as a real
// hidraw device, a command run under it, and a control channel that plugs, unplugs and sets
// faults while the command runs.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/identity.h"

namespace sim {

struct HarnessOptions {
    Identity identity = Identity::None;
    std::string controlPath;  // FIFO of control lines; created when missing
    std::string scriptPath;   // control lines with a time in seconds in front
    int extraInterfaces = 0;  // unrelated HID interfaces of other vendors
    std::string tracePath;
    std::string imageOutPath;
    std::vector<std::string> settings;  // control lines applied before the command starts
    std::vector<std::string> command;
};

class Harness {
public:
    explicit Harness(HarnessOptions options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Runs the command under the testbed; returns its exit status (128 + signal if killed),
    // or 77 when the emulation cannot be set up here.
    int Run();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim

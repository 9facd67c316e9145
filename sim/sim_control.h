// Drives a running tessel-sim from the command it runs (tests, benchmarks): sends control lines
// through $TESSEL_SIM_CONTROL and waits until the harness has carried them out.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sim {

class SimControl {
public:
    // The harness this process runs under, or nothing outside tessel-sim.
    static std::optional<SimControl> FromEnvironment();

    // A file beside the control channel, which the harness and this program name alike (a
    // Windows program under wine inside the harness too): for a card the harness is to hold.
    std::string FileBeside(const std::string& name) const { return path_ + "." + name; }

    // Sends one line ("plug ldrom", "drop 5") and waits until it has taken effect.
    bool Send(const std::string& line,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    explicit SimControl(std::string path) : path_(std::move(path)) {}
    unsigned long Executed() const;

    std::string path_;
};

}  // namespace sim

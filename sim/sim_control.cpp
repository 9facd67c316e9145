/*
 * Sends control lines by writing them to the path taken from the environment, then polls a count
 * kept beside it until that count grows.
 */
#include "sim/sim_control.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace sim {

std::optional<SimControl> SimControl::FromEnvironment() {
    const char* path = std::getenv("TESSEL_SIM_CONTROL");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return SimControl(path);
}

// A file that is missing or empty counts as 0.
unsigned long SimControl::Executed() const {
    std::ifstream done(path_ + ".done");
    unsigned long count = 0;
    done >> count;
    return count;
}

bool SimControl::Send(const std::string& line, std::chrono::milliseconds timeout) {
    // Read before writing: a count taken afterwards might already include this line, and the wait
    // would then time out.
    const unsigned long before = Executed();
    {
        std::ofstream fifo(path_);
        fifo << line << '\n';
        if (!fifo.flush()) return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Executed() <= before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace sim

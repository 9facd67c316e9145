// Where the control lines of tessel-sim come from while the command runs: a FIFO, whose lines
// are carried out as they arrive and counted in PATH.done, and a script, whose lines are
// carried out at their times.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

namespace sim {

class ControlChannel {
public:
    using Executor = std::function<void(const std::string& line)>;

    // Hands each line to `execute` on the main loop.
    explicit ControlChannel(Executor execute) : execute_(std::move(execute)) {}
    // Removes the count file, and the FIFO if the channel created it.
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Opens the FIFO at `path` (one of its own in the temporary folder when empty), creating it
    // when missing, and writes the count of lines carried out so far (none).
    bool OpenFifo(const std::string& path);
    // Schedules each line of the script, "SECONDS LINE", that many seconds from now.
    bool LoadScript(const std::string& path);

    // The FIFO, for the command to find.
    const std::string& fifoPath() const { return fifoPath_; }

private:
    static gboolean OnFifoReadable(gint fd, GIOCondition, gpointer self);
    void Acknowledge();

    Executor execute_;
    std::string fifoPath_;
    bool ownsFifo_ = false;
    int fifoFd_ = -1;
    int fifoKeepAlive_ = -1;
    std::string received_;  // bytes of a line not yet complete
    unsigned long executed_ = 0;
};

}  // namespace sim

// A clock that moves `step` on each reading of it (none: it stands still), and on its pauses.
// With a step of the transport's read wait, every read finds its wait already over: it fails
// without waiting for the device.
#pragma once

#include <chrono>

#include "clock/clock.h"

class SteppingClock final : public clocks::Clock {
public:
    explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
    TimePoint Now() const override { return now_ += step_; }
    void Sleep(std::chrono::milliseconds pause) override { now_ += pause; }

private:
    std::chrono::milliseconds step_;
    mutable TimePoint now_;
};

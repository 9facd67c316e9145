// A clock that moves only when told: its pauses take no time but move it on, and it adds up what
// was asked for. For tests and fuzzers that feed answers without a device, and for tests that
// show a time bound from both sides.
#pragma once

#include <chrono>

#include "clock/clock.h"

class NoPauses final : public Clock {
public:
    TimePoint Now() const override { return TimePoint{} + slept + advanced_; }
    void Sleep(std::chrono::milliseconds pause) override { slept += pause; }
    // Moves the clock on, as time that passes between the code's own calls.
    void Advance(std::chrono::milliseconds by) { advanced_ += by; }
    std::chrono::milliseconds slept{0};

private:
    std::chrono::milliseconds advanced_{0};
};

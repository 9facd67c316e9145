// A clock that moves only when told: its pauses take no time but move it on, and it adds up what
// was asked for. For tests and fuzzers that feed answers without a device, and for tests that
// show a time bound from both sides.
#pragma once

#include <chrono>
#include <functional>

#include "clock/clock.h"

class NoPauses final : public clocks::Clock {
public:
    TimePoint Now() const override {
        if (onReading) onReading();
        return TimePoint{} + Elapsed();
    }
    void Sleep(std::chrono::milliseconds pause) override { slept += pause; }
    // Moves the clock on, as time that passes between the code's own calls.
    void Advance(std::chrono::milliseconds by) { advanced_ += by; }
    // How far the clock has moved, read without the hook.
    std::chrono::milliseconds Elapsed() const { return slept + advanced_; }
    std::chrono::milliseconds slept{0};
    // Runs at each reading, before the clock answers: where a test waits for an event of the
    // device, or moves the clock, at a chosen point of the code's wait.
    std::function<void()> onReading;

private:
    std::chrono::milliseconds advanced_{0};
};

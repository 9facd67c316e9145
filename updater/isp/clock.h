// Where the device code takes its pauses from: real sleeps in the programs, nothing in tests and
// fuzzers that feed answers without a device.
#pragma once

#include <chrono>

class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

// Sleeps for real; shared, since it holds nothing.
Clock& SystemClock();

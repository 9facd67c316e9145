// Where the core reads the time and takes its pauses from: the steady clock and real sleeps in
// the programs, a clock that tests move by hand.
#pragma once

#include <chrono>

namespace clocks {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

// The steady clock, sleeping for real; shared, since it holds nothing.
Clock& SystemClock();

}  // namespace clocks

#include "clock/clock.h"

#include <thread>

namespace clocks {

namespace {

class RealClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

Clock& SystemClock() {
    // Built on the first call, once even if threads race.
    static RealClock clock;
    return clock;
}

}  // namespace clocks

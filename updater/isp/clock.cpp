/*
 * Supplies the one shared clock that really sleeps, built on the first call to SystemClock.
 */
#include "updater/isp/clock.h"

#include <thread>

namespace {

class RealClock final : public Clock {
public:
    void Sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

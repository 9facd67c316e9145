// A converter just plugged in may still be refused while udev applies its access rule: the user
// is told of a refusal only once it has lasted this long, looked at without a break.
#pragma once

#include <chrono>
#include <optional>

#include "clock/clock.h"

namespace hid {

inline constexpr std::chrono::milliseconds kAccessSettle{1000};

class AccessSettle {
public:
    explicit AccessSettle(clocks::Clock& clock) : clock_(clock) {}

    // Given whether a converter is refused now: true once every look since the first refusal
    // found it refused, and kAccessSettle has passed since that first one.
    bool Settled(bool refused);
    // How long from now until a refusal that lasts would be settled (at least a millisecond),
    // for a caller that looks again with a timer.
    std::chrono::milliseconds Remaining() const;

private:
    clocks::Clock& clock_;
    std::optional<clocks::Clock::TimePoint> refusedSince_;
};

}  // namespace hid

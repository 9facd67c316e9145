/*
 * Times an unbroken refusal: the first refused look stores the start, later ones measure from it,
 * and a look without refusal clears it.
 */
#include "hid/access_settle.h"

#include <algorithm>

namespace hid {

bool AccessSettle::Settled(bool refused) {
    if (!refused) {
        refusedSince_.reset();
        return false;
    }
    const clocks::Clock::TimePoint now = clock_.Now();
    if (!refusedSince_) refusedSince_ = now;
    return now - *refusedSince_ >= kAccessSettle;
}

std::chrono::milliseconds AccessSettle::Remaining() const {
    using std::chrono::milliseconds;
    if (!refusedSince_) return kAccessSettle;
    const auto passed = std::chrono::duration_cast<milliseconds>(clock_.Now() - *refusedSince_);
    // Passed time is cut to whole milliseconds, so the wait rounds up: 999.6 ms passed leaves 1,
    // and 1200 passed gives 1, not -200.
    return std::max(kAccessSettle - passed, milliseconds(1));
}

}  // namespace hid

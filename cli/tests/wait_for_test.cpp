// The wait for a converter that is not there yet, on a clock that moves only as it waits.
#include <gtest/gtest.h>

#include <stop_token>

#include "cli/console.h"
#include "testing/no_pauses.h"

namespace {

using namespace std::chrono_literals;

TEST(WaitForTest, AsksUntilPresentTheBoundOrAStop) {
    const struct {
        const char* why;
        int presentAt;  // the ask that says yes; 0: none
        bool stopped;
        bool found;
        int asks;
        std::chrono::milliseconds slept;
    } cases[] = {
        {"there at once", 1, false, true, 1, 0ms},
        {"there on the third ask", 3, false, true, 3, 500ms},
        // Asked at once and after each 250 ms up to 2 s, then given up.
        {"never there", 0, false, false, 9, 2000ms},
        {"a stop ends the wait", 0, true, false, 1, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        NoPauses clock;
        std::stop_source stop;
        if (c.stopped) stop.request_stop();
        int asks = 0;
        const bool found = cli::WaitFor(
            2.0, "a test", [&] { return ++asks == c.presentAt; }, stop.get_token(), clock);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(clock.slept, c.slept);
    }
}

}  // namespace

// Ctrl-C and SIGTERM as a request to stop, while a StopOnInterrupt lives, and the signals as
// they were once it is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include "cli/interrupt.h"

namespace {

using namespace std::chrono_literals;

TEST(StopOnInterruptTest, SignalAsksToStopAndIsGivenBackAfterwards) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        {
            const cli::StopOnInterrupt interrupt;
            EXPECT_FALSE(interrupt.interrupted());
            std::promise<void> stopped;
            const std::stop_callback told(interrupt.token(), [&stopped] { stopped.set_value(); });
            ASSERT_EQ(std::raise(signal), 0);  // the process goes on
            EXPECT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
            EXPECT_TRUE(interrupt.interrupted());
        }
        struct sigaction now = {};
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

}  // namespace

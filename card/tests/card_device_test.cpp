// The search for the converter in its function-setting mode, through the real hidapi.
#include <gtest/gtest.h>

#include "card/card_protocol.h"
#include "hid/hid.h"
#include "sim/sim_control.h"

namespace {

using card::FindVmuDevice;

TEST(FindVmuDeviceTest, LastOfTheConvertersWins) {
    auto control = sim::SimControl::FromEnvironment();
    if (!control) GTEST_SKIP() << "runs under tessel-sim only";
    ASSERT_TRUE(control->Send("unplug"));
    EXPECT_EQ(FindVmuDevice(), nullptr);  // only other vendors' interfaces

    ASSERT_TRUE(control->Send("plug vmu"));
    ASSERT_TRUE(control->Send("add p3p4"));
    ASSERT_TRUE(control->Send("add vmu"));
    std::vector<std::string> paths;
    for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
        if (candidate.id == hid::VIDPID_VMU) paths.push_back(candidate.path);
    }
    ASSERT_EQ(paths.size(), 2u);
    const hid::DeviceHandle found = FindVmuDevice();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(hid::PathOf(*found), paths.back());

    ASSERT_TRUE(control->Send("unplug vmu"));
    EXPECT_EQ(FindVmuDevice(), nullptr);  // the application identity is not it
}

}  // namespace

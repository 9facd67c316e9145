// The Windows transport as far as it runs without a converter: the device notifications, and
// the listing and opening through hidapi.
#include <gtest/gtest.h>

#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/interface_list.h"

namespace {

TEST(HidWindows, WatcherSubscribesToHidInterfaceNotifications) {
    const DeviceWatcher watcher([](const DeviceEvent&) {});
    EXPECT_TRUE(watcher.watching());
}

TEST(HidWindows, ListsEveryInterfaceAndOpensNoneThatIsAbsent) {
    const std::vector<HidInterface> present = ListHidInterfaces();
    for (const HidInterface& entry : present) EXPECT_FALSE(entry.path.empty());
    DeviceWatcher watcher;
    InterfaceList list(watcher);
    EXPECT_EQ(list.Current().size(), present.size());
    EXPECT_EQ(
        OpenHidPath(R"(\\?\hid#vid_0416&pid_3f00#absent#{4d1e55b2-f16f-11cf-88cb-001111000030})"),
        nullptr);
}

}  // namespace

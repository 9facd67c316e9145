// The Windows transport as far as it runs without a converter: the device notifications, and
// the listing and opening through hidapi.
#include <gtest/gtest.h>

#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/interface_list.h"

namespace {

TEST(HidWindows, WatcherSubscribesToHidInterfaceNotifications) {
    const hid::DeviceWatcher watcher([](const hid::DeviceEvent&) {});
    EXPECT_TRUE(watcher.watching());
}

TEST(HidWindows, ListsEveryInterfaceAndOpensNoneThatIsAbsent) {
    const std::vector<hid::HidInterface> present = hid::ListHidInterfaces();
    for (const hid::HidInterface& entry : present) EXPECT_FALSE(entry.path.empty());
    hid::DeviceWatcher watcher;
    hid::InterfaceList list(watcher);
    EXPECT_EQ(list.Current().size(), present.size());
    EXPECT_EQ(hid::OpenHidPath(
                  R"(\\?\hid#vid_0416&pid_3f00#absent#{4d1e55b2-f16f-11cf-88cb-001111000030})"),
              nullptr);
}

}  // namespace

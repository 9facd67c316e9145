// The Windows transport as far as it runs without a converter: the device notifications, and
// the listing and opening through hidapi where the system's cfgmgr32 lets hidapi start.
#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>

#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/interface_list.h"

namespace {

// hidapi 0.13 starts only where cfgmgr32 has this function (wine 8's has not).
bool HidapiCanStart() {
    return GetProcAddress(LoadLibraryW(L"cfgmgr32.dll"), "CM_Get_Device_Interface_PropertyW") !=
           nullptr;
}

TEST(HidWindows, WatcherSubscribesToHidInterfaceNotifications) {
    const DeviceWatcher watcher([](const DeviceEvent&) {});
    EXPECT_TRUE(watcher.watching());
}

TEST(HidWindows, ListsEveryInterfaceAndOpensNoneThatIsAbsent) {
    if (!HidapiCanStart()) {
        GTEST_SKIP()
            << "cfgmgr32.dll has no CM_Get_Device_Interface_PropertyW: hidapi cannot start";
    }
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

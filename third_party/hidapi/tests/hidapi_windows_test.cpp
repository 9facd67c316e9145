#include <gtest/gtest.h>
#include <hidapi.h>
#include <windows.h>

#include <string>

namespace {

// Windows and Linux builds run the same hidapi: the copy here against Debian's libhidapi-dev.
TEST(HidapiWindows, IsTheVersionTheLinuxBuildUses) {
    EXPECT_STREQ(hid_version_str(), TESSEL_LINUX_HIDAPI_VERSION);
}

// hid.c resolves its hid.dll and cfgmgr32.dll functions when it starts, and lists through
// cfgmgr32's interface list: both must work whether or not any HID interface is present.
TEST(HidapiWindows, ResolvesTheSystemFunctionsAndLists) {
    // Wine 8's cfgmgr32 lacks this one, so hidapi 0.13 cannot start there.
    if (GetProcAddress(LoadLibraryW(L"cfgmgr32.dll"), "CM_Get_Device_Interface_PropertyW") ==
        nullptr) {
        GTEST_SKIP() << "cfgmgr32.dll has no CM_Get_Device_Interface_PropertyW";
    }
    ASSERT_EQ(hid_init(), 0) << hid_error(nullptr);
    hid_device_info* devices = hid_enumerate(0, 0);
    const std::wstring error = hid_error(nullptr);
    if (devices == nullptr) {
        EXPECT_EQ(error, L"No HID devices found in the system.");
    }
    for (const hid_device_info* device = devices; device != nullptr; device = device->next) {
        EXPECT_NE(device->path, nullptr);
    }
    hid_free_enumeration(devices);
    EXPECT_EQ(hid_exit(), 0);
}

}  // namespace

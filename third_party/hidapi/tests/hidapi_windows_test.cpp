#include <gtest/gtest.h>
#include <hidapi.h>

#include <string>

namespace {

// Windows and Linux builds run the same hidapi: the copy here against Debian's libhidapi-dev.
TEST(HidapiWindows, IsTheVersionTheLinuxBuildUses) {
    EXPECT_STREQ(hid_version_str(), TESSEL_LINUX_HIDAPI_VERSION);
}

// hid.c resolves its hid.dll functions when it starts, and lists through cfgmgr32's interface
// list, or SetupAPI's where cfgmgr32 cannot (wine 8): both must work whether or not any HID
// interface is present.
TEST(HidapiWindows, ResolvesTheSystemFunctionsAndLists) {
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

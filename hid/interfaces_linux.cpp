// On Linux the present HID interfaces are the hidraw nodes that udev knows, each identified by
// the HID_ID of its hid parent. They are listed here rather than with hid_enumerate: hidapi 0.13
// crashes (a null pointer read) when an interface leaves while it is being listed, which is what
// a converter does each time it restarts in another mode.
#include <libudev.h>

#include <cstdio>
#include <memory>

#include "hid/hid.h"
#include "hid/udev_unref.h"

namespace hid {

namespace {

// The buses whose interfaces hidapi lists: USB, Bluetooth, I2C and SPI.
bool IsListedBus(unsigned bus) {
    return bus == 0x03 || bus == 0x05 || bus == 0x18 || bus == 0x1C;
}

}  // namespace

std::vector<HidInterface> ListHidInterfaces() {
    std::vector<HidInterface> interfaces;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context) return interfaces;
    std::unique_ptr<udev_enumerate, UdevDeleter> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) return interfaces;
    udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw");
    udev_enumerate_scan_devices(enumeration.get());
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumeration.get());
         entry != nullptr && interfaces.size() < kMaxInterfaceIndex;
         entry = udev_list_entry_get_next(entry)) {
        // Any of these may be gone by now: the interface is then passed over.
        std::unique_ptr<udev_device, UdevDeleter> node(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!node) continue;
        const char* path = udev_device_get_devnode(node.get());
        // The parent belongs to the node and is released with it.
        udev_device* hidParent =
            udev_device_get_parent_with_subsystem_devtype(node.get(), "hid", nullptr);
        const char* hidId =
            hidParent != nullptr ? udev_device_get_property_value(hidParent, "HID_ID") : nullptr;
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        if (path == nullptr || hidId == nullptr ||
            std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) != 3 || !IsListedBus(bus)) {
            continue;
        }
        interfaces.push_back(
            {path, {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)}});
    }
    return interfaces;
}

}  // namespace hid

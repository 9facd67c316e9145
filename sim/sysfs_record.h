// Where the testbed puts one USB HID interface with its hidraw node, and umockdev's record of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hid/device_ids.h"

namespace sim {

// The one interface of the USB device at `usbPath` (below /sys, such as
// "/devices/pci0000:00/0000:00:14.0/usb3/3-1"): a HID device whose node is /dev/hidrawN.
struct HidrawInterface {
    std::string usbPath;
    unsigned number = 0;  // N of hidrawN
    hid::VidPid id{};

    std::string HidrawPath() const;  // the hidraw class device, below /sys
    std::string Devnode() const;     // "/dev/hidrawN"

    // The records of the USB device, its interface, the HID device and the hidraw node,
    // parents first, for umockdev_testbed_add_from_string.
    std::string Record(std::string_view product, std::span<const std::uint8_t> descriptor) const;
};

}  // namespace sim

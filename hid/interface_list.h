// The present HID interfaces, listed anew only when the device watcher has announced an arrival
// or a removal since the last listing: a scan that runs every few hundred milliseconds then costs
// nothing while nothing is plugged or unplugged. An announcement made before a call is always
// seen by that call. Where the announcements cannot be had, every call lists.
#pragma once

#include <vector>

#include "hid/device_watcher.h"
#include "hid/hid.h"

namespace hid {

class InterfaceList {
public:
    // `watcher` is the owner's, and outlives the list.
    explicit InterfaceList(DeviceWatcher& watcher) : watcher_(watcher) {}
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    // The interfaces present now, in enumeration order (a copy: the caller may iterate while
    // another scan lists anew).
    std::vector<HidInterface> Current();

private:
    DeviceWatcher& watcher_;
    bool listed_ = false;
    std::vector<HidInterface> interfaces_;
};

}  // namespace hid

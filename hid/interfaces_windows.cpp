// On Windows the present HID interfaces are hidapi's listing (the system's device interface list
// of the HID class underneath).
#include <hidapi.h>

#include "hid/hid.h"
#include "hid/hid_device.h"

namespace hid {

std::vector<HidInterface> ListHidInterfaces() {
    EnsureHidInitialised();
    std::vector<HidInterface> interfaces;
    hid_device_info* present = hid_enumerate(0, 0);
    for (const hid_device_info* entry = present;
         entry != nullptr && interfaces.size() < kMaxInterfaceIndex; entry = entry->next) {
        if (entry->path != nullptr) {
            interfaces.push_back({entry->path, {entry->vendor_id, entry->product_id}});
        }
    }
    hid_free_enumeration(present);
    return interfaces;
}

}  // namespace hid

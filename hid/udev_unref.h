// udev's objects held by std::unique_ptr: each released by its own unref.
#pragma once

#include <libudev.h>

namespace hid {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace hid

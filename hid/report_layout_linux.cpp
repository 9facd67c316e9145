// On Linux the layout comes from the interface's report descriptor, which sysfs publishes beside
// the hidraw node's hid parent.
#include <libudev.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "hid/hid_device.h"
#include "hid/udev_unref.h"

namespace hid {

namespace {

std::vector<std::uint8_t> ReadReportDescriptor(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string sysname = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context) return {};
    std::unique_ptr<udev_device, UdevDeleter> node(
        udev_device_new_from_subsystem_sysname(context.get(), "hidraw", sysname.c_str()));
    if (!node) return {};
    // The parent belongs to the child and is released with it.
    udev_device* hidParent =
        udev_device_get_parent_with_subsystem_devtype(node.get(), "hid", nullptr);
    if (hidParent == nullptr) return {};
    std::ifstream file(std::string(udev_device_get_syspath(hidParent)) + "/report_descriptor",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

ReportLayout ReadReportLayout(const std::string& path) {
    return ParseReportLayout(ReadReportDescriptor(path));
}

}  // namespace hid

// The open interface behind a DeviceHandle (internal to the transport).
#pragma once

#include <hidapi.h>

#include <string>

#include "hid/report_descriptor.h"

namespace hid {

class HidDevice {
public:
    HidDevice(hid_device* device, std::string path, ReportLayout layout)
        : device_(device), path_(std::move(path)), layout_(layout) {}
    ~HidDevice() { hid_close(device_); }
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    hid_device* raw() const { return device_; }
    const std::string& path() const { return path_; }
    const ReportLayout& layout() const { return layout_; }

private:
    hid_device* device_;
    std::string path_;
    ReportLayout layout_;
};

// The report layout of the interface at `path`, as the platform describes it (nothing known: all
// zero, and no report is read).
ReportLayout ReadReportLayout(const std::string& path);

// Starts hidapi once per process, before its first use from any thread.
void EnsureHidInitialised();

}  // namespace hid

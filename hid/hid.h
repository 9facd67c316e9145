// HID transport: the present interfaces, opening one, and the write and read of one report.
// It knows nothing of the programs above it: no slots, no buffers, no log, no message pump.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "hid/device_ids.h"

namespace hid {

class HidDevice;  // one open HID interface

struct HidDeviceCloser {
    void operator()(HidDevice* device) const;
};

// An open interface, or none (nullptr).
using DeviceHandle = std::unique_ptr<HidDevice, HidDeviceCloser>;

// One present HID interface, in enumeration order.
struct HidInterface {
    std::string path;
    VidPid id;
};

// Listings stop at this index, as the converter's original host software did.
inline constexpr std::size_t kMaxInterfaceIndex = 255;

// How long one ReadReport waits for a report. Short, so that a caller's retries decide how
// long a silent device is waited for, and so that a reading thread notices promptly when it is
// asked to stop.
inline constexpr std::chrono::milliseconds kReadReportTimeout{20};

// How one read of an input report ended. A silent device times out and may answer the next read;
// a failed read is a device that cannot be read any more (it left, or none was given), and every
// further read fails the same.
enum class ReadStatus { Received, TimedOut, Failed };

// The HID interfaces present now, at most kMaxInterfaceIndex of them.
std::vector<HidInterface> ListHidInterfaces();

// The device node an open interface was opened from.
const std::string& PathOf(const HidDevice& device);

// Opens an interface for reading and writing; none if it refuses.
DeviceHandle OpenHidPath(const std::string& path);

// One output report of exactly the interface's output length (identifier included). Sets errno
// (0 on success) for callers that report the system's error code.
bool WriteReport(HidDevice* device, const std::uint8_t* bytes, std::size_t length);

// Waits at most kReadReportTimeout for one input report and copies it into buffer from byte 0
// (report identifier; 0 on an interface without numbered reports). `length` must hold the
// interface's input report with its identifier byte, or the read fails. Given none, fails and
// leaves buffer as is. The bounds are measured on `clock`.
ReadStatus ReadReport(HidDevice* device, std::uint8_t* buffer, std::size_t length,
                      const clocks::Clock& clock = clocks::SystemClock());

}  // namespace hid

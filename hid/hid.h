// HID transport: finding and opening the converter's interfaces, the handle slots and report
// buffers of updater, and the write and read of one report.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/device_ids.h"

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

// The handle slots of updater: the boot loader, and the converter's application side.
extern DeviceHandle aCodeDevice;
extern DeviceHandle appDevice;

// Report buffers of updater; byte 0 is always the report identifier.
inline constexpr std::size_t kOutReportSize = 65;
inline constexpr std::size_t kInReportSize = 256;
inline constexpr std::size_t kModeReportSize = 64;
extern std::uint8_t outReport[kOutReportSize];
extern std::uint8_t inReport[kInReportSize];
extern std::uint8_t modeReport[kModeReportSize];

// Scans stop at this index, as the converter's original host software did.
inline constexpr std::size_t kMaxInterfaceIndex = 255;

// How long one ReadReport waits for a report. Short, so that a caller's retries decide how
// long a silent device is waited for (the boot loader's reader allows 500 of them, about ten
// seconds, enough for a flash erase), and so that a reading thread notices promptly when it is
// asked to stop.
inline constexpr std::chrono::milliseconds kReadReportTimeout{20};

// The HID interfaces present now, at most kMaxInterfaceIndex of them.
std::vector<HidInterface> ListHidInterfaces();

// The present interfaces of the converter (CONVERTER_IDENTITIES) that this user may not open
// for reading and writing: what a system without the converter's udev rule shows.
std::vector<HidInterface> ListDeniedConverterInterfaces();

// Tells the user, in plain words, that access to `denied` is refused and which udev rule file
// grants it.
std::string AccessDeniedText(const HidInterface& denied);

// The installed udev rule file that grants the converter to the user at the desktop.
extern const char* const kUdevRuleFile;

// The device node an open interface was opened from.
const std::string& PathOf(const HidDevice& device);

// Opens an interface for reading and writing; none if it refuses.
DeviceHandle OpenHidPath(const std::string& path);

// The first present interface with this identity (the MS-pad request also accepts its two
// alternative products), opened; none if there is none. Logs one line on success.
DeviceHandle OpenDeviceUsb(std::uint16_t vendor, std::uint16_t product);

// Closes what the slot holds, then scans and stores the result, found or none.
void OpenIntoSlot(DeviceHandle& slot, VidPid id);
void CloseDevice(DeviceHandle& slot);

// One output report of exactly the interface's output length (identifier included).
bool WriteReport(HidDevice* device, const std::uint8_t* bytes, std::size_t length);

// Waits at most kReadReportTimeout for one input report and copies it into buffer from byte 0
// (report identifier; 0 on an interface without numbered reports). `length` must hold the
// interface's input report with its identifier byte. Given none, fails and leaves buffer as is.
bool ReadReport(HidDevice* device, std::uint8_t* buffer, std::size_t length);

// Writes the first 32 bytes of outReport to appDevice and logs the system error code.
bool Run_WriteFileB();

// Drains the window's message queue; a no-op until a front end binds its event loop.
void PumpMessages();
void SetPumpMessagesHook(std::function<void()> hook);

#include "firmware/device/updater_device.h"

#include <cerrno>

#include "diagnostic_log/log.h"

namespace firmware {

namespace {

// The line logged when a request for the Microsoft controller finds one of its alternatives;
// nullptr when `found` is no such alternative.
const char* MsPadAlternativeLine(VidPid requested, VidPid found) {
    if (!(requested == VIDPID_MS_PAD) || found.vendor != VIDPID_MS_PAD.vendor) return nullptr;
    if (found.product == MS_PAD_ALT_02FF)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n";
    if (found.product == MS_PAD_ALT_028E)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n";
    return nullptr;
}

}  // namespace

UpdaterDevice::UpdaterDevice(job::LogSink& log, Clock& clock) : log_(log), clock_(clock) {}

DeviceHandle UpdaterDevice::OpenDeviceUsb(std::uint16_t vendor, std::uint16_t product) {
    const VidPid requested{vendor, product};
    for (const HidInterface& candidate : Interfaces()) {
        const char* alternativeLine = nullptr;
        if (!(candidate.id == requested) &&
            (alternativeLine = MsPadAlternativeLine(requested, candidate.id)) == nullptr) {
            continue;
        }
        DeviceHandle device = OpenHidPath(candidate.path);
        if (!device) continue;
        if (alternativeLine != nullptr) {
            log_.Write(alternativeLine);
        } else {
            LogPrintf(log_, " OpenDeviceUsb( %04x, %04x) Success\n", vendor, product);
        }
        return device;
    }
    return nullptr;
}

bool UpdaterDevice::OpenBootLoader() {
    bootLoader_.reset();
    bootLoader_ = OpenDeviceUsb(VIDPID_LDROM.vendor, VIDPID_LDROM.product);
    return HasBootLoader();
}

bool UpdaterDevice::OpenApplication(VidPid id) {
    application_.reset();
    application_ = OpenDeviceUsb(id.vendor, id.product);
    return HasApplication();
}

bool UpdaterDevice::WriteAppFrame(std::span<const std::uint8_t, kAppFrameSize> frame) {
    const bool written = WriteReport(application_.get(), frame.data(), frame.size());
    LogPrintf(log_, "Run_WriteFileB(),GetLastError:0x%X\n", static_cast<unsigned>(errno));
    return written;
}

bool UpdaterDevice::ReadModeReport() {
    return ReadReport(application_.get(), modeReport_.data(), modeReport_.size(), clock_);
}

bool UpdaterDevice::BootLoaderSlot::write(std::span<const std::uint8_t> report) {
    return WriteReport(device_.bootLoader_.get(), report.data(), report.size());
}

bool UpdaterDevice::BootLoaderSlot::read(std::span<std::uint8_t> report) {
    return ReadReport(device_.bootLoader_.get(), report.data(), report.size());
}

}  // namespace firmware

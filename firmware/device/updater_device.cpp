/*
 * Scans the present HID interfaces for the converter, keeps the opened handles in two slots and
 * moves reports through them. Both slots are filled by the same scan, which logs what it opened.
 * Reads and writes fetch the slot's handle anew on each call, null if the last scan found nothing,
 * so the ISP session behind BootLoaderSlot follows a reopened boot loader without being rebuilt.
 */
#include "firmware/device/updater_device.h"

#include <cerrno>

#include "diagnostic_log/format.h"

namespace {

// The line logged when a request for the Microsoft controller finds one of its alternatives;
// nullptr when `found` is no such alternative.
const char* MsPadAlternativeLine(hid::VidPid requested, hid::VidPid found) {
    // The vendor is compared here because the two tests below look at the product alone.
    if (!(requested == hid::VIDPID_MS_PAD) || found.vendor != hid::VIDPID_MS_PAD.vendor)
        return nullptr;
    if (found.product == hid::MS_PAD_ALT_02FF) return "WIN10? OpenDeviceUsb( 045E, 02FF) Success";
    if (found.product == hid::MS_PAD_ALT_028E) return "WIN10? OpenDeviceUsb( 045E, 028E) Success";
    return nullptr;
}

}  // namespace

UpdaterDevice::UpdaterDevice(job::LogSink& log, clocks::Clock& clock) : log_(log), clock_(clock) {}

hid::DeviceHandle UpdaterDevice::OpenDeviceUsb(std::uint16_t vendor, std::uint16_t product) {
    const hid::VidPid requested{vendor, product};
    for (const hid::HidInterface& candidate : Interfaces()) {
        const char* alternativeLine = nullptr;
        // An exact match skips the call and leaves `alternativeLine` null, which later selects the
        // plain note instead of the alternative's line.
        if (!(candidate.id == requested) &&
            (alternativeLine = MsPadAlternativeLine(requested, candidate.id)) == nullptr) {
            continue;
        }
        hid::DeviceHandle device = hid::OpenHidPath(candidate.path);
        // An interface that is listed but does not open is passed over, so a later match can still
        // be returned.
        if (!device) continue;
        if (alternativeLine != nullptr) {
            log_.Take({{}, job::LogKind::Alternative, alternativeLine});
        } else {
            log_.Take(
                {{},
                 job::LogKind::Note,
                 diagnostic_log::Format(" OpenDeviceUsb( %04x, %04x) Success", vendor, product)});
        }
        return device;
    }
    return nullptr;
}

bool UpdaterDevice::OpenBootLoader() {
    // Releases the old handle before the scan; assignment alone would keep it open while the same
    // interface is being opened again.
    bootLoader_.reset();
    bootLoader_ = OpenDeviceUsb(hid::VIDPID_LDROM.vendor, hid::VIDPID_LDROM.product);
    return HasBootLoader();
}

bool UpdaterDevice::OpenApplication(hid::VidPid id) {
    application_.reset();
    application_ = OpenDeviceUsb(id.vendor, id.product);
    return HasApplication();
}

bool UpdaterDevice::Run_WriteFileB(std::span<const std::uint8_t, kAppFrameSize> frame) {
    const bool written = hid::WriteReport(application_.get(), frame.data(), frame.size());
    // Logged for successful and failed writes alike; the caller learns the outcome from `written`,
    // not from this code.
    log_.Take({{},
               job::LogKind::Note,
               diagnostic_log::Format("Run_WriteFileB(),GetLastError:0x%X",
                                      static_cast<unsigned>(errno))});
    return written;
}

hid::ReadStatus UpdaterDevice::ReadModeReport() {
    return hid::ReadReport(application_.get(), modeReport_.data(), modeReport_.size(), clock_);
}

bool UpdaterDevice::BootLoaderSlot::Write(std::span<const std::uint8_t> report) {
    return hid::WriteReport(device_.bootLoader_.get(), report.data(), report.size());
}

hid::ReadStatus UpdaterDevice::BootLoaderSlot::Read(std::span<std::uint8_t> report) {
    return hid::ReadReport(device_.bootLoader_.get(), report.data(), report.size());
}

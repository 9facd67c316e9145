#include "hid/hid.h"

#include <hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hid/hid_device.h"
#include "updater/log/log.h"

DeviceHandle aCodeDevice;
DeviceHandle appDevice;
std::uint8_t outReport[kOutReportSize];
std::uint8_t inReport[kInReportSize];
std::uint8_t modeReport[kModeReportSize];

namespace {

// A report that has begun to arrive is waited for this much longer, so that a report
// delivered in pieces is never split between two reads.
constexpr std::chrono::milliseconds kRestOfReportTimeout{1000};
constexpr std::size_t kRunWriteFileBLength = 32;

std::function<void()>& PumpHook() {
    static std::function<void()> hook;
    return hook;
}

// The line logged when a request for the MS pad finds one of its alternatives; nullptr when
// `found` is no such alternative.
const char* MsPadAlternativeLine(VidPid requested, VidPid found) {
    if (!(requested == VIDPID_MS_PAD) || found.vendor != VIDPID_MS_PAD.vendor) return nullptr;
    if (found.product == MS_PAD_ALT_02FF)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n";
    if (found.product == MS_PAD_ALT_028E)
        return "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n";
    return nullptr;
}

void EnsureHidInitialised() {
    static const int initialised = hid_init();
    (void)initialised;
}

}  // namespace

void HidDeviceCloser::operator()(HidDevice* device) const {
    delete device;
}

const char* const kUdevRuleFile = TESSEL_UDEV_RULE_FILE;

std::vector<HidInterface> ListDeniedConverterInterfaces() {
    std::vector<HidInterface> denied;
    for (const HidInterface& candidate : ListHidInterfaces()) {
        if (std::find(std::begin(CONVERTER_IDENTITIES), std::end(CONVERTER_IDENTITIES),
                      candidate.id) == std::end(CONVERTER_IDENTITIES)) {
            continue;
        }
        // The permission check of an open for reading and writing, without opening the device:
        // an open would start the converter's input stream just to be closed again.
        if (access(candidate.path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            denied.push_back(candidate);
    }
    return denied;
}

std::string AccessDeniedText(const HidInterface& denied) {
    return "The system denies access to the Tessel converter (" + denied.path +
           "): this user may not open it.\n\nThe udev rule file " + kUdevRuleFile +
           " gives the user at the desktop access to the converter. Make sure it is installed "
           "(the tessel package installs it), then unplug the converter and plug it in again.";
}

DeviceHandle OpenHidPath(const std::string& path) {
    EnsureHidInitialised();
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    const std::vector<std::uint8_t> descriptor = ReadReportDescriptor(path);
    return DeviceHandle(new HidDevice(device, path, ParseReportLayout(descriptor)));
}

const std::string& PathOf(const HidDevice& device) {
    return device.path();
}

DeviceHandle OpenDeviceUsb(std::uint16_t vendor, std::uint16_t product) {
    const VidPid requested{vendor, product};
    PumpMessages();
    for (const HidInterface& candidate : ListHidInterfaces()) {
        PumpMessages();
        const char* alternativeLine = nullptr;
        if (!(candidate.id == requested) &&
            (alternativeLine = MsPadAlternativeLine(requested, candidate.id)) == nullptr) {
            continue;
        }
        DeviceHandle device = OpenHidPath(candidate.path);
        if (!device) continue;
        if (alternativeLine != nullptr) {
            LogWrite(alternativeLine);
        } else {
            LogPrintf(" OpenDeviceUsb( %04x, %04x) Success\n", vendor, product);
        }
        return device;
    }
    return nullptr;
}

void OpenIntoSlot(DeviceHandle& slot, VidPid id) {
    CloseDevice(slot);
    slot = OpenDeviceUsb(id.vendor, id.product);
}

void CloseDevice(DeviceHandle& slot) {
    slot.reset();
}

bool WriteReport(HidDevice* device, const std::uint8_t* bytes, std::size_t length) {
    if (device == nullptr) return false;
    // Like the converter's original platform, only a write of the whole output report
    // (identifier byte included) is accepted.
    if (length != device->layout().outputBytes + 1) {
        errno = EINVAL;
        return false;
    }
    errno = 0;
    return hid_write(device->raw(), bytes, length) == static_cast<int>(length);
}

bool ReadReport(HidDevice* device, std::uint8_t* buffer, std::size_t length) {
    if (device == nullptr) return false;
    const ReportLayout& layout = device->layout();
    const std::size_t offset = layout.numbered ? 0 : 1;
    const std::size_t wanted = layout.inputBytes + (layout.numbered ? 1 : 0);
    if (layout.inputBytes == 0 || offset + wanted > length) return false;

    std::uint8_t report[kInReportSize + 1];
    std::size_t received = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + kReadReportTimeout;
    while (received < wanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const int count = hid_read_timeout(device->raw(), report + received, wanted - received,
                                           static_cast<int>(left.count()));
        if (count < 0) return false;
        if (count > 0 && received == 0) deadline = Clock::now() + kRestOfReportTimeout;
        received += static_cast<std::size_t>(count);
    }
    if (!layout.numbered) buffer[0] = 0;
    std::memcpy(buffer + offset, report, wanted);
    return true;
}

bool Run_WriteFileB() {
    const bool written = WriteReport(appDevice.get(), outReport, kRunWriteFileBLength);
    LogPrintf("Run_WriteFileB(),GetLastError:0x%X\n", static_cast<unsigned>(errno));
    return written;
}

void PumpMessages() {
    if (PumpHook()) PumpHook()();
}

void SetPumpMessagesHook(std::function<void()> hook) {
    PumpHook() = std::move(hook);
}

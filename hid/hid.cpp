#include "hid/hid.h"

#include <hidapi.h>

#include <cerrno>
#include <cstring>

#include "hid/hid_device.h"

namespace hid {

namespace {

// A report that has begun to arrive is waited for this much longer, so that a report
// delivered in pieces is never split between two reads.
constexpr std::chrono::milliseconds kRestOfReportTimeout{1000};
// The longest input report read, identifier included; the converter's are 65 bytes.
constexpr std::size_t kLargestReport = 257;

}  // namespace

void EnsureHidInitialised() {
    static const int initialised = hid_init();
    (void)initialised;
}

void HidDeviceCloser::operator()(HidDevice* device) const {
    delete device;
}

DeviceHandle OpenHidPath(const std::string& path) {
    EnsureHidInitialised();
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    return DeviceHandle(new HidDevice(device, path, ReadReportLayout(path)));
}

const std::string& PathOf(const HidDevice& device) {
    return device.path();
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

ReadStatus ReadReport(HidDevice* device, std::uint8_t* buffer, std::size_t length,
                      const clocks::Clock& clock) {
    if (device == nullptr) return ReadStatus::Failed;
    const ReportLayout& layout = device->layout();
    const std::size_t offset = layout.numbered ? 0 : 1;
    const std::size_t wanted = layout.inputBytes + (layout.numbered ? 1 : 0);
    std::uint8_t report[kLargestReport];
    if (layout.inputBytes == 0 || offset + wanted > length || wanted > sizeof report) {
        return ReadStatus::Failed;
    }

    std::size_t received = 0;
    clocks::Clock::TimePoint deadline = clock.Now() + kReadReportTimeout;
    while (received < wanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Now());
        if (left.count() <= 0) return ReadStatus::TimedOut;
        errno = 0;
        const int count = hid_read_timeout(device->raw(), report + received, wanted - received,
                                           static_cast<int>(left.count()));
        // A signal that cut the wait short (Ctrl-C, which the caller handles) leaves the device
        // as readable as before.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return ReadStatus::Failed;
        if (count > 0 && received == 0) deadline = clock.Now() + kRestOfReportTimeout;
        received += static_cast<std::size_t>(count);
    }
    if (!layout.numbered) buffer[0] = 0;
    std::memcpy(buffer + offset, report, wanted);
    return ReadStatus::Received;
}

}  // namespace hid

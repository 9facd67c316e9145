// One open interface as the protocols above the transport use it: a report out, a report in.
// Protocols take a channel rather than a device, so that tests and fuzzers can feed them.
#pragma once

#include <cstdint>
#include <span>

#include "hid/hid.h"

namespace hid {

class ReportChannel {
public:
    virtual ~ReportChannel() = default;
    // Sends one output report (identifier byte first).
    virtual bool Write(std::span<const std::uint8_t> report) = 0;
    // Waits a short while (kReadReportTimeout on a device) for one input report: TimedOut when
    // none came, Failed when the device cannot be read any more.
    virtual ReadStatus Read(std::span<std::uint8_t> report) = 0;
};

// The channel of an open interface; none open: every write and read fails.
class HidReportChannel final : public ReportChannel {
public:
    explicit HidReportChannel(HidDevice* device) : device_(device) {}
    bool Write(std::span<const std::uint8_t> report) override {
        return WriteReport(device_, report.data(), report.size());
    }
    ReadStatus Read(std::span<std::uint8_t> report) override {
        return ReadReport(device_, report.data(), report.size());
    }

private:
    HidDevice* device_;
};

}  // namespace hid

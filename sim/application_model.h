// The converter's application (identities p3p4 and x1upg): takes 32-byte frames, streams
// input reports, and leaves for the controller mode after the mode 0x30 frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/device_model.h"

namespace sim {

class ApplicationModel final : public DeviceModel {
public:
    // How long the converter takes to come back in the controller mode.
    static constexpr std::chrono::milliseconds kModeChangeDelay{300};

    explicit ApplicationModel(DeviceHost& host) : host_(host) {}

    bool OnOutputReport(std::span<const std::uint8_t> report) override;
    // 64 bytes: identifier 0x01, a running counter in byte 1, the configured byte 4.
    std::optional<Report> SpontaneousReport() override;
    // "byte4 V" (decimal or 0x-hex), "after-mode30 IDENTITY", "refuse N" (the N-th output report
    // since the plug, counting from 1, is refused).
    bool Configure(std::string_view key, std::span<const std::string> args) override;

private:
    DeviceHost& host_;
    Identity afterMode30_ = Identity::MsPad;
    std::uint8_t byte4_ = 0x00;
    std::uint8_t counter_ = 0;
    unsigned reports_ = 0;        // output reports since the plug
    unsigned refusedReport_ = 0;  // 0: none is refused
};

}  // namespace sim

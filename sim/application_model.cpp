#include "sim/application_model.h"

#include "sim/model_util.h"

namespace sim {

namespace {

constexpr std::size_t kFrameSize = 32;  // output report 0x05 with its identifier
constexpr std::size_t kInputSize = 64;  // input report 0x01 with its identifier
constexpr std::uint8_t kFrameId = 0x05;
constexpr std::uint8_t kInputId = 0x01;
constexpr std::uint8_t kKindMode = 0x04;
constexpr std::uint8_t kModeController = 0x30;

// A frame: identifier, kind, payload length n, n payload bytes, then the 16-bit sum of all
// bytes before it. Returns the payload when the frame is well formed.
std::optional<std::span<const std::uint8_t>> FramePayload(std::span<const std::uint8_t> frame) {
    const std::size_t length = frame[2];
    if (3 + length + 2 > frame.size()) return std::nullopt;
    if (GetLe16(frame, 3 + length) != Sum16(frame.first(3 + length))) return std::nullopt;
    return frame.subspan(3, length);
}

}  // namespace

bool ApplicationModel::OnOutputReport(std::span<const std::uint8_t> report) {
    if (++reports_ == refusedReport_) return false;
    if (report.size() != kFrameSize || report[0] != kFrameId) return false;
    // Frames other than the controller mode are taken and have no visible effect.
    const auto payload = FramePayload(report);
    if (report[1] == kKindMode && payload && payload->size() == 1 &&
        (*payload)[0] == kModeController) {
        host_.Reenumerate(afterMode30_, kModeChangeDelay);
    }
    return true;
}

std::optional<Report> ApplicationModel::SpontaneousReport() {
    Report report(kInputSize, 0);
    report[0] = kInputId;
    report[1] = counter_++;
    report[4] = byte4_;
    return report;
}

bool ApplicationModel::Configure(std::string_view key, std::span<const std::string> args) {
    if (args.size() != 1) return false;
    if (key == "byte4") {
        const auto value = ParseNumber(args[0]);
        if (!value || *value > 0xFF) return false;
        byte4_ = static_cast<std::uint8_t>(*value);
        return true;
    }
    if (key == "refuse") {
        const auto number = ParseNumber(args[0]);
        if (!number || *number == 0) return false;
        refusedReport_ = static_cast<unsigned>(*number);
        return true;
    }
    if (key == "after-mode30") {
        const auto identity = ParseIdentity(args[0]);
        if (identity) afterMode30_ = *identity;
        return identity.has_value();
    }
    return false;
}

}  // namespace sim

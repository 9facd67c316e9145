// The function-setting mode (memory-card transfers). Placeholder: it takes every output
// report and answers none; the card protocol is not modelled yet.
#pragma once

#include "sim/device_model.h"

namespace sim {

class VmuModel final : public DeviceModel {
public:
    bool OnOutputReport(std::span<const std::uint8_t>) override { return true; }
    bool Configure(std::string_view, std::span<const std::string>) override { return false; }
};

}  // namespace sim

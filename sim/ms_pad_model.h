// The converter presenting a Microsoft controller: it takes no output reports and has no
// settings. Its input reports are not modelled; no program reads them.
#pragma once

#include "sim/device_model.h"

namespace sim {

class MsPadModel final : public DeviceModel {
public:
    bool OnOutputReport(std::span<const std::uint8_t>) override { return false; }
    bool Configure(std::string_view, std::span<const std::string>) override { return false; }
};

}  // namespace sim

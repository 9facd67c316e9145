// A device model: what one identity of the virtual converter does with the reports it gets.
// Models are plain C++ (no umockdev): the tessel-sim harness binds them to device nodes, and
// tests drive them in-process through a host of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/identity.h"

namespace sim {

using Report = std::vector<std::uint8_t>;

// What a model can ask of the world around it.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    // Delivers one input report after `delay`, as the device node returns it to a reader:
    // on an interface with numbered reports the identifier comes first, otherwise the bare data.
    virtual void SendInput(Report report, std::chrono::milliseconds delay) = 0;
    // Leaves the bus now and, after `delay`, comes back as `next` (Identity::None: stays away).
    virtual void Reenumerate(Identity next, std::chrono::milliseconds delay) = 0;
    // The boot loader finished a programming transfer; `image` is what it programmed.
    virtual void TransferEnded(const std::vector<std::uint8_t>& image) = 0;
};

class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // One output report as the program wrote it, identifier byte first (0 on an interface
    // without numbered reports). Returning false refuses it: the program's write fails.
    virtual bool OnOutputReport(std::span<const std::uint8_t> report) = 0;
    // A report the device sends of its own accord; polled every kSpontaneousPeriod while a
    // program holds the device open.
    virtual std::optional<Report> SpontaneousReport() { return std::nullopt; }
    // A setting or fault switch from the command line or the control channel, as its words
    // ("erase-delay", {"3000"}). Returns false when the model does not know it.
    virtual bool Configure(std::string_view key, std::span<const std::string> args) = 0;
};

inline constexpr std::chrono::milliseconds kSpontaneousPeriod{8};

// The model that answers under `identity` (not None), reporting to `host`.
std::unique_ptr<DeviceModel> MakeModel(Identity identity, DeviceHost& host);

}  // namespace sim

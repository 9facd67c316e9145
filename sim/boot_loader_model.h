// The converter's ISP boot loader: answers each 64-byte host packet, receives a programming
// transfer into its image, and starts the application on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_model.h"

namespace sim {

class BootLoaderModel final : public DeviceModel {
public:
    // The version byte of the answer to a version request.
    static constexpr std::uint8_t kVersion = 0x27;
    // How long the boot loader takes to come back as the application after a run request.
    static constexpr std::chrono::milliseconds kRunDelay{200};

    explicit BootLoaderModel(DeviceHost& host) : host_(host) {}

    bool OnOutputReport(std::span<const std::uint8_t> report) override;
    // "erase-delay MS", "after-run IDENTITY", and the faults, each keyed by a host packet
    // number N and fired once: "drop N", "delay N MS", "badsum N [K]", "badpk N", "highpk N",
    // "vanish N", "noise N K" (K reports of noise, numbered for no packet, before the answer),
    // "refuse N" (the write of the packet fails, and it is not taken).
    bool Configure(std::string_view key, std::span<const std::string> args) override;

private:
    // What is armed for one host packet number.
    struct Fault {
        bool drop = false;
        bool vanish = false;
        bool refuse = false;
        std::chrono::milliseconds delay{0};
        std::uint32_t noise = 0;              // reports of noise, sent first
        std::uint32_t wrongSums = 0;          // answers with a wrong checksum, sent next
        bool rightSum = true;                 // then one answer with the right checksum
        std::optional<std::uint32_t> number;  // answer number in place of N + 1
    };
    // A CMD_UPDATE_ACODE transfer; it lasts until the next packet with another command.
    struct Transfer {
        std::uint32_t total = 0;
        std::vector<std::uint8_t> image;
        std::optional<std::uint16_t> checksum;  // set once all `total` bytes are in
    };

    // Takes what the transfer still lacks from `bytes`; ends the transfer once complete.
    void Receive(std::span<const std::uint8_t> bytes);
    void SendAnswers(std::span<const std::uint8_t> packet, std::uint32_t command,
                     std::uint32_t number, const Fault& fault, std::chrono::milliseconds delay);

    DeviceHost& host_;
    Identity afterRun_ = Identity::X1upg;
    std::chrono::milliseconds eraseDelay_{0};
    std::map<std::uint32_t, Fault> faults_;
    std::optional<Transfer> transfer_;
};

}  // namespace sim

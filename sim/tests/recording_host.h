// A DeviceHost that keeps everything a model asks of it, for in-process model tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/device_model.h"

namespace sim::test {

struct RecordingHost final : DeviceHost {
    struct Input {
        Report report;
        std::chrono::milliseconds delay;
    };
    struct Move {
        Identity next;
        std::chrono::milliseconds delay;
        friend bool operator==(const Move&, const Move&) = default;
    };

    void SendInput(Report report, std::chrono::milliseconds delay) override {
        inputs.push_back({std::move(report), delay});
    }
    void Reenumerate(Identity next, std::chrono::milliseconds delay) override {
        moves.push_back({next, delay});
    }
    void TransferEnded(const std::vector<std::uint8_t>& image) override { images.push_back(image); }

    // Hands over the inputs sent so far.
    std::vector<Input> TakeInputs() { return std::exchange(inputs, {}); }

    std::vector<Input> inputs;
    std::vector<Move> moves;
    std::vector<std::vector<std::uint8_t>> images;
};

}  // namespace sim::test

// Report channels for in-process tests of the card transfers: one wired straight to the
// virtual converter's memory-card model, and one that only plays back scripted input reports.
#pragma once

#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "card/card_protocol.h"
#include "sim/vmu_model.h"

namespace card_test {

using card::CardReport;

// Keeps every output report, and hands out queued input reports (none: the read times out).
class ScriptedChannel : public hid::ReportChannel {
public:
    bool Write(std::span<const std::uint8_t> report) override {
        CardReport kept{};
        std::ranges::copy(report.first(std::min(report.size(), kept.size())), kept.begin());
        written.push_back(kept);
        return true;
    }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        if (inputs.empty()) return hid::ReadStatus::TimedOut;
        std::ranges::copy(inputs.front(), report.begin());
        inputs.pop_front();
        return hid::ReadStatus::Received;
    }

    std::vector<CardReport> written;
    std::deque<CardReport> inputs;
};

// The converter's memory-card function in-process: output reports go to the model, and its
// answers come back as the transport delivers them (identifier byte 0, then the 64 bytes).
class ModelChannel final : public ScriptedChannel, private sim::DeviceHost {
public:
    bool Write(std::span<const std::uint8_t> report) override {
        ScriptedChannel::Write(report);
        return !gone && model.OnOutputReport(report);
    }
    // A converter that left the bus fails every read, as its device node does.
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        return gone ? hid::ReadStatus::Failed : ScriptedChannel::Read(report);
    }

    bool Set(const std::string& key, const std::string& value) {
        const std::string args[] = {value};
        return model.Configure(key, args);
    }

    sim::VmuModel model{*this};
    bool gone = false;

private:
    void SendInput(sim::Report report, std::chrono::milliseconds) override {
        CardReport input{};
        std::ranges::copy(report, input.begin() + 1);
        inputs.push_back(input);
    }
    void Reenumerate(sim::Identity, std::chrono::milliseconds) override { gone = true; }
    void TransferEnded(const std::vector<std::uint8_t>&) override {}
};

}  // namespace card_test

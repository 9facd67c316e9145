// A boot loader without a device: it keeps what is written to it and plays back a script of
// answers, where an empty step is a read that timed out (nothing came within the transport's
// wait).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "firmware/isp/isp_session.h"

class ScriptedBootLoader final : public firmware::BootLoaderChannel {
public:
    bool Open() override {
        ++opens;
        return present;
    }
    bool Write(std::span<const std::uint8_t> report) override {
        written.emplace_back(report.begin(), report.end());
        return present;
    }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        ++reads;
        if (gone) return hid::ReadStatus::Failed;
        if (answers.empty()) return hid::ReadStatus::TimedOut;
        const std::optional<firmware::IspReport> answer = answers.front();
        answers.pop_front();
        if (!answer) return hid::ReadStatus::TimedOut;
        std::copy(answer->begin(), answer->end(), report.begin());
        return hid::ReadStatus::Received;
    }

    // The answer a boot loader gives to the packet numbered `number`: the packet's sum and the
    // number after it.
    static firmware::IspReport AnswerTo(const std::vector<std::uint8_t>& packet,
                                        std::uint32_t number) {
        firmware::IspReport answer{};
        firmware::StoreLe16(answer.data() + 1,
                            firmware::SumBytes(packet.data() + 1, firmware::kIspPacketSize));
        firmware::StoreLe32(answer.data() + 5, number + 1);
        return answer;
    }
    // `count` reads that fail.
    void Silence(int count) { answers.insert(answers.end(), count, std::nullopt); }

    bool present = true;
    bool gone = false;  // every read fails, as of a boot loader that left the bus
    int opens = 0;
    int reads = 0;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<std::optional<firmware::IspReport>> answers;
};

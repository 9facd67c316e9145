// CardReader::feed over any sequence of input reports, checked against what the read must do
// with each report: go on, take its payload, or end with the outcome it calls for.
//
// A whole card is 2,304 reports, and the fuzzer reads many: the harness keeps each report's
// cost small and flat (running sums, payloads made once, nothing that grows with the read).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>

#include "card/card_protocol.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace card;

constexpr std::size_t kPayloadAt = 5;
constexpr std::size_t kDataReports = 9;
constexpr std::size_t kLongPayload = 60;
constexpr std::uint8_t kLastBlock = kCardBlocks - 1;
// An operation byte from here on makes well-formed reports instead of one raw report.
constexpr std::uint8_t kWellFormedRun = 0xC0;
constexpr std::uint8_t kUnlimitedRoom = 0xFF;

std::size_t PayloadBytes(std::size_t k) {
    return k + 1 < kDataReports ? kLongPayload : 32;
}

unsigned Sum(std::span<const std::uint8_t> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0u);
}

// The payloads of well-formed reports, by seed: byte i is seed + 7 i. Made once.
struct SeededPayloads {
    std::array<std::array<std::uint8_t, kLongPayload>, 256> bytes{};
    std::array<unsigned, 256> longSum{};   // of all 60 bytes
    std::array<unsigned, 256> shortSum{};  // of the first 32, a block's last report

    SeededPayloads() {
        for (unsigned seed = 0; seed < 256; ++seed) {
            for (std::size_t i = 0; i < kLongPayload; ++i) {
                bytes[seed][i] = static_cast<std::uint8_t>(seed + i * 7);
            }
            longSum[seed] = Sum(bytes[seed]);
            shortSum[seed] = Sum(std::span(bytes[seed]).first(PayloadBytes(kDataReports - 1)));
        }
    }
};

const SeededPayloads& Seeded() {
    static const SeededPayloads payloads;
    return payloads;
}

// Keeps the reports written since it was last cleared (up to two: a block's acknowledgement and
// the next request) and counts them all.
class RecordingChannel final : public hid::ReportChannel {
public:
    bool Write(std::span<const std::uint8_t> report) override {
        if (count_ < kept_.size()) {
            CardReport& kept = kept_[count_];
            kept.fill(0);
            std::copy_n(report.begin(), std::min(report.size(), kept.size()), kept.begin());
        }
        ++count_;
        return true;
    }
    hid::ReadStatus Read(std::span<std::uint8_t>) override { return hid::ReadStatus::TimedOut; }

    void clear() { count_ = 0; }
    std::size_t count() const { return count_; }
    const CardReport& operator[](std::size_t index) const { return kept_[index]; }

private:
    std::array<CardReport, 2> kept_{};
    std::size_t count_ = 0;
};

// What the read has accepted so far, from what reached the sink: the current block's bytes as
// their count and running sum.
struct Accepted {
    std::size_t total = 0;
    std::size_t inBlock = 0;
    unsigned blockSum = 0;

    std::size_t report() const { return inBlock / kLongPayload; }
};

bool IsOutput(const CardReport& report, std::uint8_t code, std::uint8_t block) {
    CardReport expected{};
    expected[1] = VMU_TAG;
    expected[2] = code;
    expected[4] = block;
    return report == expected;
}

// A report to feed, with the sum of the payload bytes it carries where the read would take
// them (report k of the block the read is in).
struct Fed {
    CardReport report{};
    unsigned payloadSum = 0;
};

// The data report the read waits for next, with its payload made from `seed`.
Fed WellFormed(const Accepted& accepted, std::uint8_t seed) {
    const std::size_t k = accepted.report();
    const SeededPayloads& seeded = Seeded();
    Fed fed;
    fed.report[1] = VMU_TAG;
    fed.report[2] = static_cast<std::uint8_t>(VMU_READ + k);
    std::memcpy(fed.report.data() + kPayloadAt, seeded.bytes[seed].data(), PayloadBytes(k));
    fed.payloadSum = PayloadBytes(k) == kLongPayload ? seeded.longSum[seed] : seeded.shortSum[seed];
    const auto sum = static_cast<std::uint16_t>(accepted.blockSum + fed.payloadSum);
    fed.report[3] = static_cast<std::uint8_t>(sum);
    fed.report[4] = static_cast<std::uint8_t>(sum >> 8);
    return fed;
}

// Any report: bytes 1-64 from `bytes`, the rest 0.
Fed Raw(const Accepted& accepted, std::span<const std::uint8_t> bytes) {
    Fed fed;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kCardReportBytes - 1),
                fed.report.begin() + 1);
    fed.payloadSum =
        Sum(std::span(fed.report).subspan(kPayloadAt, PayloadBytes(accepted.report())));
    return fed;
}

// What feeding a report must give, and whether its payload must reach the sink.
struct Expected {
    std::optional<TransferOutcome> outcome;
    bool taken = false;
};

Expected Predict(const Accepted& accepted, std::size_t room, const Fed& fed) {
    const CardReport& report = fed.report;
    if (report[1] != VMU_TAG) return {};
    const std::size_t k = accepted.report();
    if (report[2] == VMU_READ + k) {
        const std::size_t bytes = PayloadBytes(k);
        const auto sum = static_cast<std::uint16_t>(accepted.blockSum + fed.payloadSum);
        if (k >= 1 && (report[3] != (sum & 0xFF) || report[4] != sum >> 8)) {
            return {TransferOutcome::ChecksumError, false};
        }
        if (accepted.total + bytes > room) return {TransferOutcome::FileError, false};
        const bool lastOfCard = k + 1 == kDataReports && accepted.total + bytes == kCardBytes;
        return {lastOfCard ? std::optional(TransferOutcome::Finished) : std::nullopt, true};
    }
    if (report[2] == VMU_READ_WAIT) return {};
    return {TransferOutcome::ReadError, false};
}

}  // namespace

// Input: byte 0 is the save file's room in blocks (0xFF: no limit). Then operations until the
// input or the read ends: a byte below 0xC0 feeds one raw report whose bytes 1-64 follow (cut
// short by the input's end, the rest 0); a byte from 0xC0 feeds (byte & 0x3F) + 1 well-formed
// data reports in a row, their payload made from the next byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t room = data[0] == kUnlimitedRoom ? kCardBytes : data[0] * kBlockBytes;
    std::span<const std::uint8_t> input(data + 1, size - 1);

    RecordingChannel channel;
    Accepted accepted;
    // The payload the sink took during the current feed, if it took one.
    std::span<const std::uint8_t> taken;
    // The blocks reported, as their count and the last one.
    std::size_t progressCalls = 0;
    unsigned lastProgress = 0;
    CardReader reader(
        channel,
        [&](std::span<const std::uint8_t> payload) {
            FUZZ_CHECK(payload.size() == PayloadBytes(accepted.report()));
            if (accepted.total + payload.size() > room) return false;
            taken = payload;
            return true;
        },
        [&](unsigned block) {
            ++progressCalls;
            lastProgress = block;
        });
    reader.Begin();
    FUZZ_CHECK(channel.count() == 1 && IsOutput(channel[0], VMU_READ, 0));

    auto feed = [&](const Fed& fed) {
        const Expected expected = Predict(accepted, room, fed);
        const std::size_t block = accepted.total / kBlockBytes;
        channel.clear();
        taken = {};
        const std::optional<TransferOutcome> outcome = reader.Feed(fed.report);

        FUZZ_CHECK(outcome == expected.outcome);
        FUZZ_CHECK(!taken.empty() == expected.taken);
        if (expected.taken) {
            // The payload went to the sink as it came, byte for byte.
            FUZZ_CHECK(std::memcmp(taken.data(), fed.report.data() + kPayloadAt, taken.size()) ==
                       0);
            accepted.total += taken.size();
            accepted.inBlock += taken.size();
            accepted.blockSum += fed.payloadSum;
        }
        if (expected.taken && accepted.inBlock == kBlockBytes) {
            // A complete block is acknowledged; the next one is requested unless it was the last.
            const bool last = block == kLastBlock;
            FUZZ_CHECK(channel.count() == (last ? 1u : 2u));
            FUZZ_CHECK(IsOutput(channel[0], VMU_READ_ACK, static_cast<std::uint8_t>(block)));
            if (!last) {
                FUZZ_CHECK(IsOutput(channel[1], VMU_READ, static_cast<std::uint8_t>(block + 1)));
                FUZZ_CHECK(progressCalls == block + 1 && lastProgress == block + 1);
            }
            accepted.inBlock = 0;
            accepted.blockSum = 0;
        } else {
            FUZZ_CHECK(channel.count() == 0);
        }
        return outcome.has_value();
    };

    while (!input.empty()) {
        const std::uint8_t op = input[0];
        input = input.subspan(1);
        if (op < kWellFormedRun) {
            const std::size_t bytes = std::min<std::size_t>(input.size(), kCardReportBytes - 1);
            if (feed(Raw(accepted, input.first(bytes)))) break;
            input = input.subspan(bytes);
        } else {
            const std::uint8_t seed = input.empty() ? 0 : input[0];
            if (!input.empty()) input = input.subspan(1);
            bool ended = false;
            for (int i = 0; i <= (op & 0x3F) && !ended; ++i) {
                ended = feed(WellFormed(accepted, static_cast<std::uint8_t>(seed + i)));
            }
            if (ended) break;
        }
    }
    return 0;
}

// CardReader::feed over any sequence of input reports, checked against what the read must do
// with each report: go on, take its payload, or end with the outcome it calls for.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "savelink/card_protocol.h"

namespace {

constexpr std::size_t kPayloadAt = 5;
constexpr std::size_t kDataReports = 9;
constexpr std::uint8_t kLastBlock = kCardBlocks - 1;
// An operation byte from here on makes well-formed reports instead of one raw report.
constexpr std::uint8_t kWellFormedRun = 0xC0;
constexpr std::uint8_t kUnlimitedRoom = 0xFF;

std::size_t PayloadBytes(std::size_t k) {
    return k + 1 < kDataReports ? 60 : 32;
}

class RecordingChannel final : public ReportChannel {
public:
    bool write(std::span<const std::uint8_t> report) override {
        CardReport kept{};
        std::copy_n(report.begin(), std::min(report.size(), kept.size()), kept.begin());
        written.push_back(kept);
        return true;
    }
    bool read(std::span<std::uint8_t>) override { return false; }
    std::vector<CardReport> written;
};

// What the read has accepted so far, from what reached the sink.
struct Accepted {
    std::size_t total = 0;
    std::vector<std::uint8_t> block;  // the current block's payload so far

    std::size_t report() const { return block.size() / 60; }
    std::uint16_t SumWith(std::span<const std::uint8_t> payload) const {
        const unsigned sum = std::accumulate(block.begin(), block.end(), 0u);
        return static_cast<std::uint16_t>(std::accumulate(payload.begin(), payload.end(), sum));
    }
};

bool IsOutput(const CardReport& report, std::uint8_t code, std::uint8_t block) {
    CardReport expected{};
    expected[1] = VMU_TAG;
    expected[2] = code;
    expected[4] = block;
    return report == expected;
}

// The data report the read waits for next, with payload bytes made from `seed`.
CardReport WellFormed(const Accepted& accepted, std::uint8_t seed) {
    const std::size_t k = accepted.report();
    CardReport report{};
    report[1] = VMU_TAG;
    report[2] = static_cast<std::uint8_t>(VMU_READ + k);
    for (std::size_t i = 0; i < PayloadBytes(k); ++i) {
        report[kPayloadAt + i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    const std::uint16_t sum =
        accepted.SumWith(std::span(report).subspan(kPayloadAt, PayloadBytes(k)));
    report[3] = static_cast<std::uint8_t>(sum);
    report[4] = static_cast<std::uint8_t>(sum >> 8);
    return report;
}

// What feeding `report` must give, and whether its payload must reach the sink.
struct Expected {
    std::optional<TransferOutcome> outcome;
    bool taken = false;
};

Expected Predict(const Accepted& accepted, std::size_t room, const CardReport& report) {
    if (report[1] != VMU_TAG) return {};
    const std::size_t k = accepted.report();
    if (report[2] == VMU_READ + k) {
        const auto payload = std::span(report).subspan(kPayloadAt, PayloadBytes(k));
        const std::uint16_t sum = accepted.SumWith(payload);
        if (k >= 1 && (report[3] != (sum & 0xFF) || report[4] != sum >> 8)) {
            return {TransferOutcome::ChecksumError, false};
        }
        if (accepted.total + payload.size() > room) return {TransferOutcome::FileError, false};
        const bool lastOfCard =
            k + 1 == kDataReports && accepted.total + payload.size() == kCardBytes;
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
    std::vector<unsigned> progress;
    CardReader reader(
        channel,
        [&](std::span<const std::uint8_t> payload) {
            FUZZ_CHECK(payload.size() == PayloadBytes(accepted.report()));
            if (accepted.total + payload.size() > room) return false;
            accepted.total += payload.size();
            accepted.block.insert(accepted.block.end(), payload.begin(), payload.end());
            return true;
        },
        [&](unsigned block) { progress.push_back(block); });
    reader.begin();
    FUZZ_CHECK(channel.written.size() == 1 && IsOutput(channel.written[0], VMU_READ, 0));

    auto feed = [&](const CardReport& report) {
        const Expected expected = Predict(accepted, room, report);
        const std::size_t before = accepted.total;
        const std::size_t block = before / kBlockBytes;
        const std::size_t writes = channel.written.size();
        const std::optional<TransferOutcome> outcome = reader.feed(report);

        FUZZ_CHECK(outcome == expected.outcome);
        FUZZ_CHECK((accepted.total != before) == expected.taken);
        if (expected.taken && accepted.block.size() == kBlockBytes) {
            // A complete block is acknowledged; the next one is requested unless it was the last.
            const bool last = block == kLastBlock;
            FUZZ_CHECK(channel.written.size() == writes + (last ? 1 : 2));
            FUZZ_CHECK(
                IsOutput(channel.written[writes], VMU_READ_ACK, static_cast<std::uint8_t>(block)));
            if (!last) {
                FUZZ_CHECK(IsOutput(channel.written[writes + 1], VMU_READ,
                                    static_cast<std::uint8_t>(block + 1)));
                FUZZ_CHECK(!progress.empty() && progress.back() == block + 1);
                FUZZ_CHECK(progress.size() == block + 1);
            }
            accepted.block.clear();
        } else {
            FUZZ_CHECK(channel.written.size() == writes);
        }
        return outcome.has_value();
    };

    while (!input.empty()) {
        const std::uint8_t op = input[0];
        input = input.subspan(1);
        if (op < kWellFormedRun) {
            CardReport report{};
            const std::size_t bytes = std::min<std::size_t>(input.size(), kCardReportBytes - 1);
            std::copy_n(input.begin(), bytes, report.begin() + 1);
            input = input.subspan(bytes);
            if (feed(report)) break;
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

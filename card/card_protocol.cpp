#include "card/card_protocol.h"

#include <algorithm>
#include <cstring>

#include "card/precise_sleeps.h"

namespace card {

namespace {

constexpr std::size_t kReportsPerBlock = 9;
constexpr std::size_t kPayloadBytes = 60;
constexpr std::size_t kLastPayloadBytes = 32;  // 8 x 60 + 32 = 512
constexpr std::size_t kPayloadOffset = 5;
constexpr std::uint8_t kLastBlock = kCardBlocks - 1;

std::size_t PayloadBytes(std::size_t report) {
    return report + 1 < kReportsPerBlock ? kPayloadBytes : kLastPayloadBytes;
}

// The block sum runs over the payload bytes as they travel, modulo 65536. Eight bytes a step: an
// optimising build vectorises a plain byte loop, but the sanitizer and fuzzing builds do not,
// and there the loop took most of a card read's time.
std::uint16_t AddToSum(std::uint16_t sum, std::span<const std::uint8_t> payload) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FF;
    constexpr std::uint64_t kLanes = 0x0001000100010001;
    unsigned total = sum;
    std::size_t i = 0;
    for (; i + 8 <= payload.size(); i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, payload.data() + i, 8);
        // Neighbouring bytes added into four 16-bit lanes (at most 510 each), whose sum the
        // multiplication gathers in the top lane.
        const std::uint64_t lanes = (bytes & kLowBytes) + (bytes >> 8 & kLowBytes);
        total += static_cast<unsigned>(lanes * kLanes >> 48);
    }
    for (; i < payload.size(); ++i) total += payload[i];
    return static_cast<std::uint16_t>(total);
}

}  // namespace

CardReport OutputReport(std::uint8_t code, std::uint8_t byte3, std::uint8_t byte4) {
    CardReport report{};
    report[1] = VMU_TAG;
    report[2] = code;
    report[3] = byte3;
    report[4] = byte4;
    return report;
}

hid::DeviceHandle FindVmuDevice() {
    // With several converters attached, the one enumerated last is used.
    hid::DeviceHandle found;
    for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
        if (!(candidate.id == hid::VIDPID_VMU)) continue;
        if (hid::DeviceHandle device = hid::OpenHidPath(candidate.path)) found = std::move(device);
    }
    return found;
}

NextReport ReadNextReport(hid::ReportChannel& channel, CardReport& report,
                          std::chrono::milliseconds silence, clocks::Clock& clock,
                          std::stop_token stop) {
    const clocks::Clock::TimePoint start = clock.Now();
    while (!stop.stop_requested()) {
        const clocks::Clock::TimePoint attempt = clock.Now();
        const hid::ReadStatus read = channel.Read(report);
        if (read == hid::ReadStatus::Received) return NextReport::Received;
        if (read == hid::ReadStatus::Failed) return NextReport::Gone;
        const clocks::Clock::TimePoint now = clock.Now();
        if (now - start >= silence) return NextReport::Silent;
        // A channel that gives up before a waiting read's time is tried again at that pace, so
        // that the silence is not spent spinning.
        if (now - attempt < hid::kReadReportTimeout) {
            clock.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
                hid::kReadReportTimeout - (now - attempt)));
        }
    }
    return NextReport::Stopped;
}

CardReader::CardReader(hid::ReportChannel& channel, Sink sink, Progress progress)
    : channel_(channel), sink_(std::move(sink)), progress_(std::move(progress)) {}

void CardReader::Begin() {
    expected_ = VMU_READ;
    block_ = 0;
    sum_ = 0;
    Send(VMU_READ, block_);
}

void CardReader::Send(std::uint8_t code, std::uint8_t block) {
    channel_.Write(OutputReport(code, 0x00, block));
}

std::optional<TransferOutcome> CardReader::Feed(const CardReport& report) {
    if (report[1] != VMU_TAG) return std::nullopt;
    const std::uint8_t code = report[2];
    if (code == expected_) {
        const std::size_t k = code - VMU_READ;
        const auto payload = std::span(report).subspan(kPayloadOffset, PayloadBytes(k));
        sum_ = AddToSum(sum_, payload);
        // Report 0 starts the sum but does not carry it.
        if (k >= 1 && (report[3] != (sum_ & 0xFF) || report[4] != sum_ >> 8)) {
            return TransferOutcome::ChecksumError;
        }
        if (!sink_(payload)) return TransferOutcome::FileError;
        if (++expected_ < VMU_READ_ACK) return std::nullopt;

        Send(VMU_READ_ACK, block_);
        if (block_ == kLastBlock) return TransferOutcome::Finished;
        ++block_;
        sum_ = 0;
        expected_ = VMU_READ;
        Send(VMU_READ, block_);
        progress_(block_);
        return std::nullopt;
    }
    if (code == VMU_READ_WAIT) return std::nullopt;
    // A data report out of order, a repeated one, or a code the read does not know.
    return TransferOutcome::ReadError;
}

TransferOutcome RunCardRead(CardReader& reader, hid::ReportChannel& channel, std::stop_token stop,
                            std::chrono::milliseconds silence, clocks::Clock& clock) {
    CardReport report{};
    while (true) {
        switch (ReadNextReport(channel, report, silence, clock, stop)) {
            case NextReport::Stopped:
                return TransferOutcome::Cancelled;
            case NextReport::Silent:
                return TransferOutcome::ReadError;
            case NextReport::Gone:
                return TransferOutcome::Disconnected;
            case NextReport::Received:
                if (const auto outcome = reader.Feed(report)) return *outcome;
                break;
        }
    }
}

TransferOutcome CardWriter::WriteCard(hid::ReportChannel& channel,
                                      std::span<const std::uint8_t, kCardBytes> image,
                                      const Progress& progress) const {
    const PreciseSleeps precise;
    for (std::size_t block = 0; block < kCardBlocks; ++block) {
        progress(static_cast<unsigned>(block));
        std::uint16_t sum = 0;
        std::size_t offset = block * kBlockBytes;
        for (std::size_t k = 0; k < kReportsPerBlock; ++k) {
            const auto payload = image.subspan(offset, PayloadBytes(k));
            offset += payload.size();
            sum = AddToSum(sum, payload);
            // Report 0 carries the block number where the others carry the sum.
            CardReport report = k == 0 ? OutputReport(0x00, 0x00, static_cast<std::uint8_t>(block))
                                       : OutputReport(static_cast<std::uint8_t>(k), sum & 0xFF,
                                                      static_cast<std::uint8_t>(sum >> 8));
            std::ranges::copy(payload, report.begin() + kPayloadOffset);
            channel.Write(report);
            if (k + 1 < kReportsPerBlock) clock_.Sleep(kWritePause);
        }
        // Wait reports do not make the block's time endless: it is written within the silence
        // limit or the write ends.
        const clocks::Clock::TimePoint deadline = clock_.Now() + silence_;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.Now());
            if (left.count() <= 0) return TransferOutcome::WriteError;
            CardReport answer{};
            const NextReport next = ReadNextReport(channel, answer, left, clock_);
            if (next == NextReport::Gone) return TransferOutcome::Disconnected;
            if (next != NextReport::Received || answer[1] != VMU_TAG) {
                return TransferOutcome::WriteError;
            }
            if (answer[2] == VMU_WRITE_OK) break;
            if (answer[2] != VMU_WRITE_WAIT) return TransferOutcome::WriteError;
        }
    }
    return TransferOutcome::Finished;
}

}  // namespace card

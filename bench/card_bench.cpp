// Whole-card transfers of Savelink on the virtual converter: the card write against its pacing
// floor (256 blocks x 8 pauses x 2 ms), and the card read against a bare loop that exchanges the
// same reports without the protocol's checks.
// Run under the virtual converter: tessel-sim --identity vmu -- card_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hid/hid.h"
#include "savelink/card_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

CardReport Request(std::uint8_t code, std::uint8_t block) {
    CardReport report{};
    report[1] = VMU_TAG;
    report[2] = code;
    report[4] = block;
    return report;
}

double TimeWrite(ReportChannel& channel, const std::vector<std::uint8_t>& image) {
    const auto start = Clock::now();
    const TransferOutcome outcome = CardWriter().writeCard(
        channel, std::span<const std::uint8_t, kCardBytes>(image), [](unsigned) {});
    const double seconds = Seconds(Clock::now() - start);
    if (outcome != TransferOutcome::Finished) {
        std::fprintf(stderr, "card_bench: the write failed\n");
        std::exit(1);
    }
    return seconds;
}

double TimeRead(ReportChannel& channel, std::vector<std::uint8_t>& card) {
    card.clear();
    CardReader reader(
        channel,
        [&](std::span<const std::uint8_t> payload) {
            card.insert(card.end(), payload.begin(), payload.end());
            return true;
        },
        [](unsigned) {});
    const std::atomic<bool> keepGoing = true;
    const auto start = Clock::now();
    reader.begin();
    const auto outcome = RunCardRead(reader, channel, keepGoing);
    const double seconds = Seconds(Clock::now() - start);
    if (outcome != TransferOutcome::Finished) {
        std::fprintf(stderr, "card_bench: the read failed\n");
        std::exit(1);
    }
    return seconds;
}

// The same exchange as a card read: request, reports up to the block's last one, acknowledgement.
double TimeBareRead(ReportChannel& channel) {
    const auto start = Clock::now();
    CardReport report{};
    for (std::size_t block = 0; block < kCardBlocks; ++block) {
        channel.write(Request(VMU_READ, static_cast<std::uint8_t>(block)));
        do {
            if (!channel.read(report)) {
                std::fprintf(stderr, "card_bench: the bare loop got no report\n");
                std::exit(1);
            }
        } while (report[1] != VMU_TAG || report[2] != VMU_READ_ACK - 1);
        channel.write(Request(VMU_READ_ACK, static_cast<std::uint8_t>(block)));
    }
    return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    DeviceHandle device = FindVmuDevice();
    if (!device) {
        std::fprintf(stderr, "card_bench: no converter in its function-setting mode\n");
        return 1;
    }
    HidReportChannel channel(device.get());

    std::vector<std::uint8_t> image(kCardBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<std::uint8_t> card;
    double write = 1e9;
    double read = 1e9;
    double bare = 1e9;
    for (int run = 0; run < runs; ++run) {
        write = std::min(write, TimeWrite(channel, image));
        read = std::min(read, TimeRead(channel, card));
        bare = std::min(bare, TimeBareRead(channel));
    }
    if (card != image) {
        std::fprintf(stderr, "card_bench: the card read back differs from the one written\n");
        return 1;
    }
    const double floor = Seconds(kCardBlocks * 8 * kWritePause);
    std::printf("card write: %.3f s, pacing floor %.3f s, ratio %.3f (best of %d)\n", write, floor,
                write / floor, runs);
    std::printf("card read: %.3f s, bare loop %.3f s, ratio %.3f (best of %d)\n", read, bare,
                read / bare, runs);
    return 0;
}

// Whole-card transfers of Savelink on the virtual converter: the card write against its pacing
// floor (256 blocks x 8 pauses x 2 ms), the card read against a bare loop that exchanges the
// same reports without the protocol's checks, and `tessel vmu load` (file check, backup read and
// file, write, read back) against a bare load (the file read and written to the card).
// Run under the virtual converter: tessel-sim --identity vmu -- card_bench [RUNS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "card/card_protocol.h"
#include "card/save_file.h"
#include "cli/card_commands.h"
#include "cli/exit_codes.h"
#include "hid/hid.h"

namespace {

using namespace card;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double TimeWrite(hid::ReportChannel& channel, const std::vector<std::uint8_t>& image) {
    const auto start = Clock::now();
    const TransferOutcome outcome = CardWriter().WriteCard(
        channel, std::span<const std::uint8_t, kCardBytes>(image), [](unsigned) {});
    const double seconds = Seconds(Clock::now() - start);
    if (outcome != TransferOutcome::Finished) {
        std::fprintf(stderr, "card_bench: the write failed\n");
        std::exit(1);
    }
    return seconds;
}

double TimeRead(hid::ReportChannel& channel, std::vector<std::uint8_t>& card) {
    card.clear();
    CardReader reader(
        channel,
        [&](std::span<const std::uint8_t> payload) {
            card.insert(card.end(), payload.begin(), payload.end());
            return true;
        },
        [](unsigned) {});
    const auto start = Clock::now();
    reader.Begin();
    const auto outcome = RunCardRead(reader, channel);
    const double seconds = Seconds(Clock::now() - start);
    if (outcome != TransferOutcome::Finished) {
        std::fprintf(stderr, "card_bench: the read failed\n");
        std::exit(1);
    }
    return seconds;
}

// The same exchange as a card read: request, reports up to the block's last one, acknowledgement.
double TimeBareRead(hid::ReportChannel& channel) {
    const auto start = Clock::now();
    CardReport report{};
    for (std::size_t block = 0; block < kCardBlocks; ++block) {
        channel.Write(OutputReport(VMU_READ, 0, static_cast<std::uint8_t>(block)));
        do {
            if (channel.Read(report) != hid::ReadStatus::Received) {
                std::fprintf(stderr, "card_bench: the bare loop got no report\n");
                std::exit(1);
            }
        } while (report[1] != VMU_TAG || report[2] != VMU_READ_ACK - 1);
        channel.Write(OutputReport(VMU_READ_ACK, 0, static_cast<std::uint8_t>(block)));
    }
    return Seconds(Clock::now() - start);
}

// The load as before the backup and the read back: the file read, the converter found, the card
// written.
double TimeBareLoad(const std::filesystem::path& file) {
    const auto start = Clock::now();
    const job::Result<CardImage> loaded = ReadCardImage(file);
    const hid::DeviceHandle device = FindVmuDevice();
    if (!loaded || !CheckWholeCard(*loaded) || !device) {
        std::fprintf(stderr, "card_bench: no file or no converter for the bare load\n");
        std::exit(1);
    }
    hid::HidReportChannel channel(device.get());
    const TransferOutcome outcome = CardWriter().WriteCard(
        channel, std::span<const std::uint8_t, kCardBytes>(*loaded), [](unsigned) {});
    const double seconds = Seconds(Clock::now() - start);
    if (outcome != TransferOutcome::Finished) {
        std::fprintf(stderr, "card_bench: the bare load failed\n");
        std::exit(1);
    }
    return seconds;
}

// tessel vmu load FILE as a user runs it, backup and read back included.
double TimeSafeLoad(const std::filesystem::path& file) {
    const auto start = Clock::now();
    const int status = cli::LoadCard({file, 0, true, true}, job::NullLog());
    const double seconds = Seconds(Clock::now() - start);
    if (status != cli::kExitOk) {
        std::fprintf(stderr, "card_bench: vmu load failed with status %d\n", status);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    hid::DeviceHandle device = FindVmuDevice();
    if (!device) {
        std::fprintf(stderr, "card_bench: no converter in its function-setting mode\n");
        return 1;
    }
    hid::HidReportChannel channel(device.get());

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
    std::fflush(stdout);

    // The loads open the converter themselves; its backups go to a folder of the benchmark's.
    device.reset();
    std::string folder = (std::filesystem::temp_directory_path() / "card-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    const std::filesystem::path file = std::filesystem::path(folder) / "card.dcm";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    double bareLoad = 1e9;
    double safeLoad = 1e9;
    for (int run = 0; run < runs; ++run) {
        bareLoad = std::min(bareLoad, TimeBareLoad(file));
        safeLoad = std::min(safeLoad, TimeSafeLoad(file));
    }
    std::filesystem::remove_all(folder);
    std::printf(
        "vmu load with backup and read back: %.3f s, bare load %.3f s, ratio %.3f (best of %d)\n",
        safeLoad, bareLoad, safeLoad / bareLoad, runs);
    return 0;
}

// Programming a 256 KiB image with logging on, against a bare loop of 65-byte writes and reads
// of the same packets on the same virtual boot loader.
// Run under the virtual converter: tessel-sim --identity ldrom -- isp_bench [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "diagnostic_log/html_log.h"
#include "firmware/device/updater_device.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"
#include "hid/hid.h"
#include "sim/sim_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// The product is cut to a byte: index 37 gives 259, stored as 3. As 7 is odd, each stretch of 256
// bytes holds every value once.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(firmware::kMaxImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

// Intel HEX with 16-byte records and an extended linear address record every 64 KiB.
void WriteHex(const std::filesystem::path& path, const std::vector<std::uint8_t>& image) {
    std::ofstream out(path);
    char field[8];
    // Steps a whole record at a time, and the inner loop reads 16 bytes without a bound of its
    // own, so the image size has to be a multiple of 16.
    for (std::size_t offset = 0; offset < image.size(); offset += 16) {
        // A data record carries only the low 16 bits of its address. Offset 0x10010 is written as
        // upper half 0001, in the record put out at 0x10000, and low half 0010.
        if (offset % 0x10000 == 0) {
            std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(offset >> 16));
            out << ":02000004" << field << "00\n";
        }
        std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(offset & 0xFFFF));
        out << ":10" << field << "00";
        for (std::size_t i = offset; i < offset + 16; ++i) {
            std::snprintf(field, sizeof field, "%02X", image[i]);
            out << field;
        }
        out << "00\n";
    }
    out << ":00000001FF\n";
}

// Sums the processor time of all threads of this process; time spent waiting for an answer does
// not count, nor does the work of other processes.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of this process, the host side
};

template <typename Work>
Run Measure(Work work) {
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

// The same packets as a programming run, each written and its answer read, nothing else.
std::size_t BareTransfer(hid::HidDevice* bootLoader, const std::vector<std::uint8_t>& image) {
    std::uint8_t report[firmware::kIspReportSize];
    std::uint8_t answer[firmware::kIspReportSize];
    std::size_t packets = 0;
    // One write and one answer, counted as a packet. The answer's contents are not looked at; a
    // failed write or a missing answer ends the process, so a returned count stands for completed
    // exchanges.
    auto exchange = [&] {
        ++packets;
        if (!hid::WriteReport(bootLoader, report, firmware::kIspReportSize)) std::abort();
        if (hid::ReadReport(bootLoader, answer, firmware::kIspReportSize) !=
            hid::ReadStatus::Received)
            std::abort();
    };
    std::fill(std::begin(report), std::end(report), 0);
    // Byte 0 stays 0 as the report ID; the command starts at 1 and the packet number at 5. Sent
    // packets take odd numbers: 1 here, 3 for the update command, then 5, 7 and on.
    firmware::StoreLe32(report + 1, firmware::CMD_SYNC_PACKNO);
    firmware::StoreLe32(report + 5, 1);
    exchange();
    firmware::StoreLe32(report + 1, firmware::CMD_UPDATE_ACODE);
    firmware::StoreLe32(report + 5, 3);
    firmware::StoreLe32(report + 13, static_cast<std::uint32_t>(image.size()));
    std::copy_n(image.begin(), firmware::kFirstPacketImageBytes, report + 17);
    exchange();
    std::uint32_t number = 3;
    std::size_t sent = firmware::kFirstPacketImageBytes;
    // Clears the command field, which the image packets after the first leave at zero, and the
    // upper half of the number, since StoreLe16 fills only two bytes.
    std::fill(std::begin(report), std::end(report), 0);
    // With sent equal to the size, take is 0 and one more packet goes out without image bytes.
    // Past the size the loop ends, so the subtraction below cannot wrap.
    while (sent <= image.size()) {
        number += 2;
        firmware::StoreLe16(report + 5, number);
        const std::size_t take = std::min(firmware::kContinuationImageBytes, image.size() - sent);
        // A short last piece would otherwise be followed by bytes of the packet before.
        std::fill(report + 9, report + firmware::kIspReportSize, 0);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(sent), take, report + 9);
        exchange();
        sent += firmware::kContinuationImageBytes;
    }
    return packets;
}

}  // namespace

int main(int argc, char** argv) {
    if (!sim::SimControl::FromEnvironment()) {
        std::fprintf(stderr, "run under the virtual converter: tessel-sim --identity ldrom -- %s\n",
                     argv[0]);
        return 2;
    }
    // At least one run, also for text that is no number, so the 1e9 starting values are replaced
    // and packets is not zero in the divisions below.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tessel-isp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Log");
    std::filesystem::current_path(dir);
    const std::time_t started = std::time(nullptr);
    diagnostic_log::HtmlLog log;
    log.Open(dir, started);

    const std::vector<std::uint8_t> image = Image();
    const char* const file = "tmp.hex";
    WriteHex(file, image);
    const std::uint32_t checksum = std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF;

    // As updater programs: the HEX file read, then the image sent through the device layer.
    UpdaterDevice device(log);
    Run best{1e9, 1e9};
    Run bare{1e9, 1e9};
    std::size_t packets = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = Measure([&] {
            const firmware::HexImage read = firmware::ReadHexImage(file, log);
            if (firmware::ProgramImage(device.isp(), read.bytes, checksum, nullptr) !=
                firmware::ProgramOutcome::Programmed) {
                std::abort();
            }
        });
        best = {std::min(best.wall, run.wall), std::min(best.cpu, run.cpu)};
        // Opened outside the measurement, and let go at the end of each pass, before the next
        // programming run.
        hid::DeviceHandle bootLoader =
            device.OpenDeviceUsb(hid::VIDPID_LDROM.vendor, hid::VIDPID_LDROM.product);
        const Run loop = Measure([&] { packets = BareTransfer(bootLoader.get(), image); });
        bare = {std::min(bare.wall, loop.wall), std::min(bare.cpu, loop.cpu)};
    }
    const Run reading = Measure([&] { firmware::ReadHexImage(file, log); });
    const std::uintmax_t logBytes =
        std::filesystem::file_size(diagnostic_log::FilePath(dir, started));
    log.Close();
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);

    std::printf("image: %zu bytes, packets: %zu, runs: %d (best of each)\n", image.size(), packets,
                runs);
    std::printf("programming with logging: %.3f s (of which reading the HEX file %.3f s)\n",
                best.wall, reading.wall);
    std::printf("bare 65-byte write+read loop: %.3f s\n", bare.wall);
    std::printf("ratio: %.2f\n", best.wall / bare.wall);
    // ProgramImage returns no packet count, so both figures divide by the one of the bare loop,
    // sync packet included.
    std::printf(
        "per packet: programming %.1f us (host CPU %.1f us), bare loop %.1f us "
        "(host CPU %.1f us)\n",
        best.wall * 1e6 / packets, best.cpu * 1e6 / packets, bare.wall * 1e6 / packets,
        bare.cpu * 1e6 / packets);
    std::printf("log written: %ju bytes\n", logBytes);
    return 0;
}

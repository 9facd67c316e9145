// The ISP protocol and the programming sequence against the virtual converter's boot loader.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "firmware/isp/hex_image.h"
#include "firmware/isp/isp_session.h"
#include "firmware/isp/program_image.h"
#include "hid/hid.h"
#include "sim/sim_control.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "testing/sim_trace.h"
#include "testing/stepping_clock.h"
#include "testing/work_folder.h"

namespace firmware {
namespace {

constexpr char kAwaitTag[] = "[ReadDataAndCheckPackNo] pkNo: 0x";
constexpr char kCompareTag[] = "[ChecksumVerify] ckSum_w";
constexpr char kDone[] = "[updateAcode] Transfered A code, Done !";

std::uint16_t ImageChecksum(const std::vector<std::uint8_t>& image) {
    return static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The packet numbers awaited by ReadDataAndCheckPackNo, in order.
std::vector<unsigned> AwaitedNumbers(const std::string& log) {
    std::vector<unsigned> numbers;
    for (std::size_t at = log.find(kAwaitTag); at != std::string::npos;
         at = log.find(kAwaitTag, at + 1)) {
        numbers.push_back(std::stoul(log.substr(at + sizeof kAwaitTag - 1, 4), nullptr, 16));
    }
    return numbers;
}

std::vector<std::uint8_t> Report(std::uint32_t command, std::uint32_t number) {
    std::vector<std::uint8_t> report(kIspReportSize, 0);
    StoreLe32(&report[1], command);
    StoreLe32(&report[5], number);
    return report;
}

// Reads that find nothing: after the packet numbered `afterPacket` has been written and its
// first `answered` answers read, `reads` reads find their wait already over on the clock.
struct Silence {
    std::uint32_t afterPacket = 0;
    int answered = 0;
    int reads = 0;
};
constexpr int kEveryRead = INT_MAX;

// The virtual converter's boot loader, found again whenever the session opens it. Its reads
// wait on `clock`, which stands still while they wait, so each brings the boot loader's next
// answer however long the boot loader (or the machine) takes. A silence makes reads fail as
// reads fail when the transport's wait passes with nothing: how many fail is then the test's
// choice, not the machine's speed.
class DeviceBootLoader final : public BootLoaderChannel {
public:
    explicit DeviceBootLoader(const clocks::Clock& clock) : clock_(clock) {}
    bool Open() override {
        device_.reset();
        for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
            if (candidate.id == hid::VIDPID_LDROM) {
                device_ = hid::OpenHidPath(candidate.path);
                break;
            }
        }
        return device_ != nullptr;
    }
    // Arms `silence` (none: every read waits for its answer), ending the one under way.
    void Arm(std::optional<Silence> silence) {
        armed_ = silence;
        answeredLeft_ = 0;
        silentLeft_ = 0;
    }
    bool Write(std::span<const std::uint8_t> report) override {
        if (armed_ && report.size() > 8 && LoadLe32(&report[5]) == armed_->afterPacket) {
            answeredLeft_ = armed_->answered;
            silentLeft_ = armed_->reads;
            armed_.reset();
        }
        return hid::WriteReport(device_.get(), report.data(), report.size());
    }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        if (answeredLeft_ == 0 && silentLeft_ > 0) {
            --silentLeft_;
            const SteppingClock waitOver(hid::kReadReportTimeout);
            return hid::ReadReport(device_.get(), report.data(), report.size(), waitOver);
        }
        const hid::ReadStatus read =
            hid::ReadReport(device_.get(), report.data(), report.size(), clock_);
        if (read == hid::ReadStatus::Received && answeredLeft_ > 0) --answeredLeft_;
        return read;
    }

private:
    const clocks::Clock& clock_;
    std::optional<Silence> armed_;  // until its packet is written
    hid::DeviceHandle device_;
    int answeredLeft_ = 0;
    int silentLeft_ = 0;
};

class IspDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        Replug();
    }
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    // A fresh boot loader without faults; the trace and the log start over.
    void Replug() {
        bootLoader_.Arm(std::nullopt);
        Send("clear");
        Send("plug ldrom");
        trace_.Mark();
        logMark_ = log_.Text().size();
    }
    std::string NewLog() const { return log_.Text().substr(logMark_); }
    // The image through an Intel HEX file, as updater programs it.
    ProgramOutcome Program(const std::vector<std::uint8_t>& image, std::uint32_t expected,
                           const ProgressStep& progress = nullptr) {
        folder_.Write("tmp.hex", HexFileOf(image));
        const HexImage read = ReadHexImage("tmp.hex", log_.log());
        EXPECT_EQ(read.status, HexImage::Status::Ok);
        return ProgramImage(session_, read.bytes, expected, progress);
    }

    std::optional<sim::SimControl> control_;
    WorkFolder folder_;
    LogCapture log_;
    SimTrace trace_{TESSEL_TEST_TRACE};
    std::size_t logMark_ = 0;
    NoPauses clock_;  // stands still while a read waits; pauses take no time
    DeviceBootLoader bootLoader_{clock_};
    IspSession session_{bootLoader_, clock_, log_.log()};
};

// The worked examples, and images shorter than the first packet's 48 bytes.
TEST_F(IspDeviceTest, ImagesAreCutIntoFirstContinuationAndLastPackets) {
    struct Packet {
        std::uint32_t number;
        std::size_t offset;
        std::size_t length;
    };
    struct Case {
        std::size_t size;
        std::vector<Packet> packets;
        std::int32_t packnoAfter;
    };
    const Case cases[] = {
        {100, {{3, 0, 48}, {5, 48, 52}}, 7},
        {150, {{3, 0, 48}, {5, 48, 56}, {7, 104, 46}}, 9},
        {104, {{3, 0, 48}, {5, 48, 56}, {7, 104, 0}}, 9},  // ends in an empty last packet
        {160, {{3, 0, 48}, {5, 48, 56}, {7, 104, 56}, {9, 160, 0}}, 11},
        {20, {{3, 0, 20}, {5, 20, 0}}, 7},  // the first packet zero-filled
        {0, {{3, 0, 0}, {5, 0, 0}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Replug();
        const std::vector<std::uint8_t> image = PatternImage(c.size);
        ASSERT_EQ(Program(image, ImageChecksum(image)), ProgramOutcome::Programmed);

        std::vector<std::vector<std::uint8_t>> expected = {Report(CMD_SYNC_PACKNO, 1)};
        StoreLe32(&expected[0][9], 1);
        std::vector<unsigned> awaited = {2};
        for (const Packet& p : c.packets) {
            const bool first = p.number == 3;
            std::vector<std::uint8_t> report = Report(first ? CMD_UPDATE_ACODE : 0, p.number);
            if (first) StoreLe32(&report[13], static_cast<std::uint32_t>(c.size));
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(p.offset), p.length,
                        report.begin() + (first ? 17 : 9));
            expected.push_back(report);
            awaited.push_back(p.number + 1);
        }
        std::vector<std::vector<std::uint8_t>> sent;
        for (const TracedReport& report : trace_.Since()) sent.push_back(report.bytes);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(AwaitedNumbers(NewLog()), awaited);
        EXPECT_EQ(session_.packetNumber(), c.packnoAfter);
        EXPECT_EQ(ReadBytes(TESSEL_TEST_IMAGE), image);
        EXPECT_NE(NewLog().find(kDone), std::string::npos);
    }
}

TEST_F(IspDeviceTest, WholeFlashImageIsProgrammedWithProgressAndTheBoundaryLine) {
    const std::vector<std::uint8_t> image = PatternImage(kMaxImageSize);
    std::vector<int> steps;
    ASSERT_EQ(Program(image, ImageChecksum(image),
                      [&steps](int step) {
                          if (steps.empty() || steps.back() != step) steps.push_back(step);
                      }),
              ProgramOutcome::Programmed);
    EXPECT_EQ(ReadBytes(TESSEL_TEST_IMAGE), image);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 19);  // never 20: the wizard sets that itself
    // Byte 65,535 travels in the continuation packet 2343 (0x0927), bytes 65,512 to 65,567.
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "(IDX65535)"), 1u);
    EXPECT_NE(log.find("(IDX65535)\n[LogWriteData] ReportID: 00\n00 00 00 00  27 09 00 00  "),
              std::string::npos);
    EXPECT_NE(log.find(" <b>dataTotalLen:262144</b>\n"), std::string::npos);
}

TEST_F(IspDeviceTest, BootLoaderFaults) {
    // 300 bytes: packets 3, 5, 7, 9, 11 with their checksums compared, and the last packet 13.
    const std::vector<std::uint8_t> image = PatternImage(300);
    struct Case {
        const char* fault;
        std::optional<Silence> silence;
        bool programmed;
        std::size_t comparisons;
        const char* line;  // a log line the case must show
        ProgramOutcome outcome;
    };
    constexpr char kGivenUp[] = "[ReadDataAndCheckPackNo][ERROR] count >= retry";
    const Case cases[] = {
        // Two wrong sums, then the right one: matched at the third comparison.
        {"badsum 5 2", {}, true, 7, "ckSum_r: ", ProgramOutcome::Programmed},
        // The answer is numbered 0x10006; only its low 16 bits are compared.
        {"highpk 5", {}, true, 5, kDone, ProgramOutcome::Programmed},
        // The boot loader erases its flash before it answers the first packet: its answer is
        // awaited through more failed reads than any other, and given up after them.
        {"erase-delay 100", Silence{3, 0, kEraseReadRetry - 1}, true, 5, kDone,
         ProgramOutcome::Programmed},
        {"erase-delay 100", Silence{3, 0, kEraseReadRetry}, false, 0, kGivenUp,
         ProgramOutcome::NoAnswer},
        // A late answer to any other packet: the same on both sides of its own allowance.
        {"delay 5 100", Silence{5, 0, kReadRetry - 1}, true, 5, kDone, ProgramOutcome::Programmed},
        {"delay 5 100", Silence{5, 0, kReadRetry}, false, 1, kGivenUp, ProgramOutcome::NoAnswer},
        // One wrong sum and nothing after it: every comparison reads again, in vain.
        {"badsum 5", Silence{5, 1, kEveryRead}, false, 11, "[ChecksumVerify][ERROR] CHECKSUM FAIL",
         ProgramOutcome::PacketSumMismatch},
        // The converter disappears at packet 7: its reads fail at once, up to the retry limit.
        {"vanish 7", {}, false, 2, kGivenUp, ProgramOutcome::NoAnswer},
        // One answer never comes.
        {"drop 5", Silence{5, 0, kEveryRead}, false, 1, kGivenUp, ProgramOutcome::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.silence ? c.silence->reads : 0) +
                     " silent reads");
        Replug();
        Send(c.fault);
        bootLoader_.Arm(c.silence);
        EXPECT_EQ(Program(image, ImageChecksum(image)), c.outcome);
        const std::string log = NewLog();
        EXPECT_EQ(Count(log, kCompareTag), c.comparisons);
        EXPECT_NE(log.find(c.line), std::string::npos);
        if (c.programmed) {
            EXPECT_EQ(ReadBytes(TESSEL_TEST_IMAGE), image);
        }
    }
}

TEST_F(IspDeviceTest, FinalChecksumMismatchIsReportedAndTheLogFlushed) {
    const std::vector<std::uint8_t> image = PatternImage(150);
    const std::uint16_t sum = ImageChecksum(image);
    EXPECT_EQ(Program(image, sum + 1u), ProgramOutcome::FinalChecksumMismatch);
    char line[128];
    std::snprintf(line, sizeof line,
                  "<font color=#FF0000>[FinalChecksumVerify][ERROR] finalChecksum: %04x, "
                  "CKSUM_FROMFTP: %04x</font>\r\n",
                  sum, sum + 1u);
    // Read the file as it lies on disk, without flushing it here.
    const std::vector<std::uint8_t> onDisk = ReadBytes(log_.FilePath());
    const std::string disk(onDisk.begin(), onDisk.end());
    ASSERT_GE(disk.size(), std::strlen(line));
    EXPECT_EQ(disk.substr(disk.size() - std::strlen(line)), line);
    EXPECT_EQ(NewLog().find(kDone), std::string::npos);
}

TEST_F(IspDeviceTest, MissingBootLoaderFailsTheSync) {
    Send("unplug");
    EXPECT_EQ(Program(PatternImage(100), 0), ProgramOutcome::SyncFailed);
    EXPECT_NE(NewLog().find("<font color=#FF0000>[syncPackNo][ERROR] aCodeDevice == NULL</font>\n"),
              std::string::npos);
}

TEST_F(IspDeviceTest, RunApRomTakesThePacketNumberFromTheVersionAnswer) {
    struct Case {
        const char* fault;
        std::optional<Silence> silence;
        const char* line;
        std::uint32_t runNumber;
    };
    const Case cases[] = {
        {nullptr, {}, "[RunApRom] g_packno: 10\n", 11},
        // A boot loader slower than one read's wait: its answer is waited for as long as any
        // other, and no longer (a failed read leaves the count at 0).
        {"delay 9 300", Silence{9, 0, kReadRetry - 1}, "[RunApRom] g_packno: 10\n", 11},
        {"delay 9 300", Silence{9, 0, kReadRetry}, "[RunApRom] g_packno: 0\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + std::to_string(c.silence ? c.silence->reads : 0));
        Replug();
        if (c.fault != nullptr) Send(c.fault);
        bootLoader_.Arm(c.silence);
        ASSERT_TRUE(bootLoader_.Open());
        session_.SetPacketNumber(9);
        session_.RunApRom();
        const std::vector<std::vector<std::uint8_t>> expected = {
            Report(CMD_GET_VERSION, 9), Report(CMD_RUN_APROM, c.runNumber)};
        std::vector<std::vector<std::uint8_t>> sent;
        for (const TracedReport& report : trace_.Since()) sent.push_back(report.bytes);
        EXPECT_EQ(sent, expected);
        EXPECT_NE(NewLog().find(c.line), std::string::npos);
        EXPECT_EQ(session_.packetNumber(), static_cast<std::int32_t>(c.runNumber));
    }
}

}  // namespace
}  // namespace firmware

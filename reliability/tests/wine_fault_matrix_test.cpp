// The fault matrix for the Windows build: the rows of the update and the card transfers (the
// same table as the matrix on Linux, fault_rows.h, and the converter leaving at the first, a
// middle and the last packet of a programming) against tessel.exe under wine, whose HID stack
// (overlapped reads and writes, a device removed under a pending read, a report refused) meets
// each fault. Each row must end within its bound with its exit status, lose no file, leave the
// image, the card, the backup and what was read as they must be, and be followed by a retry that
// succeeds whole once the fault is cleared and the converter plugged in afresh, in the same wine
// session.
//
// This Linux program runs inside tessel-sim, which the Windows build's CTest starts with --trace
// and --image-out, and drives it through its control channel; it names what it tests in the
// environment:
//   TESSEL_WINDOWS_CLI    the tessel.exe under test
//   TESSEL_WINE_SESSION   the wine tests' session helper (testing/wine_session.py), and what it
//                         takes from the environment
//   TESSEL_MATRIX_TRACE   tessel-sim's --trace file
//   TESSEL_MATRIX_IMAGE   tessel-sim's --image-out file
// One wine session serves every row of the program (CTest runs it in shards side by side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card/card_words.h"
#include "card/save_file.h"
#include "cli/exit_codes.h"
#include "cli/exit_status.h"
#include "firmware/device/device_words.h"
#include "reliability/tests/fault_rows.h"
#include "sim/sim_control.h"
#include "testing/hex_builder.h"
#include "testing/run_process.h"
#include "testing/sim_trace.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_rows;

constexpr int kFlashLimit = 120;     // seconds; an answer that never comes takes about ten
constexpr int kCardLimit = 60;       // seconds; a card load is three whole-card transfers
constexpr const char* kWait = "20";  // seconds for wine's HID bus to announce the converter

// The rows of the table that tessel.exe runs (the window's rows are the window tests'), and the
// converter leaving at the first, a middle and the last packet, which the table leaves to one
// packet picked at random.
std::vector<Row> WineRows() {
    std::vector<Row> rows;
    for (const Row& row : Matrix()) {
        if (row.path != Path::Wizard) rows.push_back(row);
    }
    for (int packet : {kFirstPacket, kMiddlePacket, kLastPacket}) {
        if (packet != RandomPacket()) {
            rows.push_back(
                Update(At("vanish", packet), firmware::ProgramOutcome::NoAnswer, kNoAnswer));
        }
    }
    return rows;
}

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The path as a Windows program under wine names it: wine's drive Z: is the Linux root.
std::string WinePath(const fs::path& path) {
    return "Z:" + path.string();
}

// tessel's exit status for how each path ended: its status for the error the job ends with.
int FlashStatus(firmware::ProgramOutcome outcome) {
    return outcome == firmware::ProgramOutcome::Programmed
               ? cli::kExitOk
               : cli::ExitStatus(firmware::TellProgramFailure(outcome, {}).kind());
}
int TransferStatus(card::TransferOutcome outcome) {
    return outcome == card::TransferOutcome::Finished
               ? cli::kExitOk
               : cli::ExitStatus(card::TransferError(outcome).kind());
}

// The block a card row's fault is keyed to ("badsum 128": 128); none for a row without one.
std::optional<unsigned> FaultBlock(const Row& row) {
    const std::size_t space = row.fault.find(' ');
    if (row.fault.find(';') != std::string::npos || space == std::string::npos) return {};
    const std::string kind = row.fault.substr(0, space);
    if (kind == "read-waits" || kind == "write-waits" || kind == "untagged") return {};
    return static_cast<unsigned>(std::stoul(row.fault.substr(space + 1)));
}

std::vector<std::uint8_t> InFileOrder(std::vector<std::uint8_t> card, const char* extension) {
    card::Reorder(card::FileOrderFor(extension), card);
    return card;
}

class WineFaultMatrixTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        tessel_ = Setting("TESSEL_WINDOWS_CLI");
        session_ = Setting("TESSEL_WINE_SESSION");
        if (tessel_.empty() || session_.empty() || !sim::SimControl::FromEnvironment()) return;
        sessionFolder_ = MakeTempFolder("tessel-wine-matrix-");
        prefix_ = sessionFolder_ / "prefix";
        sessionUp_ =
            RunProcess({"/usr/bin/python3", session_, "start", "--prefix", prefix_.string()},
                       sessionFolder_)
                .status == 0;
    }
    static void TearDownTestSuite() {
        if (sessionFolder_.empty()) return;
        RunProcess({"/usr/bin/python3", session_, "end", "--prefix", prefix_.string()},
                   sessionFolder_);
        std::error_code ignored;
        fs::remove_all(sessionFolder_, ignored);
    }

    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        programmed_ = Setting("TESSEL_MATRIX_IMAGE");
        trace_ = Setting("TESSEL_MATRIX_TRACE");
        if (tessel_.empty() || session_.empty() || !control_ || programmed_.empty() ||
            trace_.empty()) {
            GTEST_SKIP() << "runs under tessel-sim with TESSEL_WINDOWS_CLI, TESSEL_WINE_SESSION, "
                            "TESSEL_MATRIX_TRACE and TESSEL_MATRIX_IMAGE set";
        }
        ASSERT_TRUE(sessionUp_) << "the wine session did not start";
        image_ = PatternImage(kImageBytes);
        WriteText(firmware_, HexFileOf(image_));
        hexFile_ = ReadBytes(firmware_);
        card_ = CardPattern(7);
        WriteBytes(cardFile_, card_);
        wanted_ = CardPattern(13);
        WriteBytes(loadFile_, InFileOrder(wanted_, "bin"));
        WriteBytes(saveFile_, std::vector<std::uint8_t>(card::kCardBytes, 0x5A));
    }

    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    // Waits until wine's HID bus lists `interfaces` HID interfaces.
    void WaitForBus(int interfaces) {
        const ProcessResult wait =
            RunProcess({"/usr/bin/python3", session_, "wait", "--prefix", prefix_.string(),
                        "--interfaces", std::to_string(interfaces)},
                       work_.path());
        ASSERT_EQ(wait.status, 0) << "wine's HID bus did not list " << interfaces << " interfaces\n"
                                  << wait.err;
    }
    // The converter plugged in afresh without faults, the card put back as it was. Wine's HID
    // bus is first let see it leave: it passes over a device that comes back under the node of
    // one it has not seen go yet.
    void Replug(Path path) {
        Send("clear");
        Send("unplug");
        ASSERT_NO_FATAL_FAILURE(WaitForBus(0));
        if (path == Path::Update) {
            Send("plug ldrom");
        } else {
            WriteBytes(cardFile_, card_);
            Send("plug vmu");
            Send("card " + cardFile_.string());
        }
        ASSERT_NO_FATAL_FAILURE(WaitForBus(1));
    }

    // tessel.exe with `args` in the wine session, ended at `limit` seconds.
    ProcessResult Tessel(const std::vector<std::string>& args, int limit) {
        std::vector<std::string> command = {
            "/usr/bin/python3",    session_, "run",  "--prefix", prefix_.string(), "--limit",
            std::to_string(limit), "--",     tessel_};
        command.insert(command.end(), args.begin(), args.end());
        return RunProcess(command, work_.path());
    }

    // What the runs' logs hold (tessel --log writes them into Log of the work folder).
    std::string LogText() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(work_.path() / "Log", error)) {
            const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
            text.append(bytes.begin(), bytes.end());
        }
        return text;
    }
    // Whether the converter was sent back to its application (the run-application request,
    // command 0xAB) since the trace's mark.
    bool RestartRequested(const SimTrace& trace) const {
        const std::vector<TracedReport> sent = trace.Since("out");
        return std::any_of(sent.begin(), sent.end(), [](const TracedReport& report) {
            return report.bytes.size() > 1 && report.bytes[1] == 0xAB;
        });
    }
    // The backups in the wine user's %LOCALAPPDATA%\tessel\backups.
    std::set<fs::path> Backups() const {
        std::set<fs::path> found;
        std::error_code error;
        for (const auto& user : fs::directory_iterator(prefix_ / "drive_c/users", error)) {
            for (const auto& entry :
                 fs::directory_iterator(user.path() / "AppData/Local/tessel/backups", error)) {
                found.insert(entry.path());
            }
        }
        return found;
    }

    // tessel flash of the firmware; the run's exit status, the log since, and the restart.
    ProcessResult Flash(unsigned checksumOffset, SimTrace& trace) {
        const std::uint16_t sum =
            static_cast<std::uint16_t>(std::accumulate(image_.begin(), image_.end(), 0u));
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "0x%04X",
                      static_cast<std::uint16_t>(sum + checksumOffset));
        trace.Mark();
        return Tessel({"--log", WinePath(work_.path()), "flash", WinePath(firmware_), "--checksum",
                       checksum, "--wait", kWait},
                      kFlashLimit);
    }

    void RunUpdateRow(const Row& row) {
        SimTrace trace(trace_);
        fs::remove(programmed_);
        const ProcessResult run = Flash(row.checksumOffset, trace);
        EXPECT_EQ(run.status, FlashStatus(row.programmed)) << run.err;
        EXPECT_NE(LogText().find(row.evidence), std::string::npos) << row.evidence << "\n"
                                                                   << run.err;
        // Only a programmed converter is sent back to its application; any other stays in its
        // boot loader, ready for another try.
        EXPECT_EQ(RestartRequested(trace), row.succeeds);
        if (row.succeeds) {
            EXPECT_EQ(ReadBytes(programmed_), image_);
        }
        EXPECT_EQ(ReadBytes(firmware_), hexFile_) << "the firmware file was lost";

        ASSERT_NO_FATAL_FAILURE(Replug(Path::Update));
        fs::remove(programmed_);
        const ProcessResult retry = Flash(0, trace);
        EXPECT_EQ(retry.status, cli::kExitOk) << "the retry failed\n" << retry.err;
        EXPECT_EQ(ReadBytes(programmed_), image_);
        EXPECT_TRUE(RestartRequested(trace));
    }

    ProcessResult Save() {
        return Tessel({"vmu", "save", WinePath(saveFile_), "--wait", kWait}, kCardLimit);
    }

    void RunCardReadRow(const Row& row) {
        const std::vector<std::uint8_t> earlier = ReadBytes(saveFile_);
        const ProcessResult run = Save();
        EXPECT_EQ(run.status, TransferStatus(row.outcome)) << run.err;
        if (!row.succeeds) {
            EXPECT_EQ(ReadBytes(saveFile_), earlier) << "a failed read replaced the earlier save";
            // What was read is kept: the blocks before the fault's, and at most part of its own.
            const unsigned block = FaultBlock(row).value_or(0);
            const fs::path partial = work_.path() / "earlier.partial.vmu";
            if (block > 0) {
                ASSERT_TRUE(fs::exists(partial)) << run.err;
            }
            const std::vector<std::uint8_t> kept = ReadBytes(partial);
            const std::vector<std::uint8_t> card = InFileOrder(card_, "vmu");
            EXPECT_GE(kept.size(), block * card::kBlockBytes);
            EXPECT_LT(kept.size(), (block + 1) * card::kBlockBytes);
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), card.begin()))
                << "what was read differs from the card";
            fs::remove(partial);
        }

        ASSERT_NO_FATAL_FAILURE(Replug(Path::CardRead));
        const ProcessResult retry = Save();
        EXPECT_EQ(retry.status, cli::kExitOk) << "the retry failed\n" << retry.err;
        const job::Result<card::CardImage> saved = card::ReadCardImage(saveFile_);
        ASSERT_TRUE(saved) << saved.error().Describe();
        EXPECT_EQ(*saved, card_);
    }

    ProcessResult Load(bool backup) {
        std::vector<std::string> args = {"vmu",     "load",   WinePath(loadFile_),
                                         "--force", "--wait", kWait};
        if (!backup) args.push_back("--no-backup");
        return Tessel(args, kCardLimit);
    }

    void RunCardWriteRow(const Row& row) {
        const std::vector<std::uint8_t> source = ReadBytes(loadFile_);
        const std::optional<unsigned> block = FaultBlock(row);
        // A block that goes unanswered or takes the converter away is keyed by its number for
        // reads too, so the backup's read would meet it first: those rows load without one.
        const bool backup = row.fault.rfind("silent", 0) != 0 && row.fault.rfind("vanish", 0) != 0;
        const std::set<fs::path> earlier = Backups();
        const ProcessResult run = Load(backup);
        EXPECT_EQ(run.status, TransferStatus(row.outcome)) << run.err;
        EXPECT_EQ(ReadBytes(loadFile_), source) << "the save file was changed";
        // The card holds the blocks written before the fault's, the rest as it was.
        std::vector<std::uint8_t> expected = wanted_;
        if (block) {
            const auto from = static_cast<std::ptrdiff_t>(*block * card::kBlockBytes);
            std::copy(card_.begin() + from, card_.end(), expected.begin() + from);
        }
        EXPECT_EQ(ReadBytes(cardFile_), expected) << "the card is not as it must be";
        std::vector<fs::path> added;
        for (const fs::path& file : Backups()) {
            if (!earlier.contains(file)) added.push_back(file);
        }
        if (backup) {
            ASSERT_EQ(added.size(), 1u) << run.err;
            EXPECT_EQ(ReadBytes(added.front()), InFileOrder(card_, "vmu"))
                << "the backup is not the card as it was";
        } else {
            EXPECT_TRUE(added.empty());
        }

        ASSERT_NO_FATAL_FAILURE(Replug(Path::CardWrite));
        const ProcessResult retry = Load(false);
        EXPECT_EQ(retry.status, cli::kExitOk) << "the retry failed\n" << retry.err;
        EXPECT_EQ(ReadBytes(cardFile_), wanted_) << "the card does not hold the save";
    }

    std::optional<sim::SimControl> control_;
    WorkFolder work_;
    fs::path programmed_;
    fs::path trace_;
    fs::path firmware_ = work_.path() / "fw.hex";
    fs::path cardFile_ = work_.path() / "card.bin";
    fs::path loadFile_ = work_.path() / "load.bin";
    fs::path saveFile_ = work_.path() / "earlier.vmu";
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> hexFile_;
    std::vector<std::uint8_t> card_;
    std::vector<std::uint8_t> wanted_;

    static std::string tessel_;
    static std::string session_;
    static fs::path sessionFolder_;
    static fs::path prefix_;
    static bool sessionUp_;
};

std::string WineFaultMatrixTest::tessel_;
std::string WineFaultMatrixTest::session_;
fs::path WineFaultMatrixTest::sessionFolder_;
fs::path WineFaultMatrixTest::prefix_;
bool WineFaultMatrixTest::sessionUp_ = false;

TEST_P(WineFaultMatrixTest, EndsAsRequiredAndARetrySucceeds) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Replug(row.path));
    for (const std::string& line : Lines(row.fault)) Send(line);
    switch (row.path) {
        case Path::Update:
            RunUpdateRow(row);
            break;
        case Path::CardRead:
            RunCardReadRow(row);
            break;
        case Path::CardWrite:
            RunCardWriteRow(row);
            break;
        case Path::Wizard:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WineFaultMatrixTest, ::testing::ValuesIn(WineRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return RowName(info.param);
                         });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    return status == 0 && tests.skipped_test_count() == tests.total_test_count() ? 77 : status;
}

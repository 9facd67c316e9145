// Nothing outlives a transfer: after every programming and card job, however it ended (done,
// failed on the converter's fault, cancelled), the process holds the descriptors (handles on
// Windows), device nodes and threads it held before the job began. Run under tessel-sim (on
// Windows, under wine inside the Linux build's tessel-sim), whose converter each case plugs in
// afresh with its fault; each job runs on a worker thread, as the front ends run it.
//
// What a first job makes once for the whole process (hidapi's and udev's contexts, wine's device
// lists) is made by one job of each kind before the counts are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "card/card_jobs.h"
#include "card/save_file.h"
#include "cli/console.h"
#include "firmware/device/program_job.h"
#include "hid/device_ids.h"
#include "hid/hid.h"
#include "sim/sim_control.h"
#include "testing/card_builder.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/process_counts.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kWaitSeconds = 20;  // for wine's HID bus to announce a converter plugged in

// The jobs as the front ends run them, one helper each: on a worker thread, with a stop asked
// for once the job's progress reaches `stopAt` (never, when none).
struct Stop {
    std::optional<unsigned> at;
    std::stop_source source;
    job::ProgressSink Sink(int stage) {
        return [this, stage](const job::Progress& progress) {
            if (at && progress.stage == stage && progress.done >= *at) source.request_stop();
        };
    }
};

ProgramResult Program(UpdaterDevice& device, const fs::path& firmware, std::uint32_t checksum,
                      Stop& stop) {
    ProgramRequest request{firmware, checksum, [&device](const HexImage&) {
                               return cli::WaitFor(kWaitSeconds, "the boot loader",
                                                   [&device] { return device.OpenBootLoader(); });
                           }};
    ProgramResult result;
    std::jthread([&] {
        result =
            RunProgramJob(device, request, stop.Sink(static_cast<int>(ProgramStage::Programming)),
                          stop.source.get_token(), job::NullLog());
    }).join();
    return result;
}

TransferOutcome SaveCard(const fs::path& target, Stop& stop) {
    TransferOutcome outcome = TransferOutcome::ReadError;
    std::jthread([&] {
        DeviceHandle device;
        cli::WaitFor(kWaitSeconds, "the card mode", [&device] {
            device = FindVmuDevice();
            return device != nullptr;
        });
        if (!device) return;
        HidReportChannel channel(device.get());
        const std::unique_ptr<SaveFile> file = SaveFile::Create(target, FileOrderFor("vmu"));
        if (!file) return;
        outcome = SaveCardJob(channel, *file, stop.Sink(static_cast<int>(CardStage::Read)),
                              stop.source.get_token(), job::NullLog())
                      .outcome;
    }).join();
    return outcome;
}

LoadEnd LoadCard(const fs::path& file, const fs::path& backups, Stop& stop) {
    LoadEnd end = LoadEnd::NoConverter;
    std::jthread([&] {
        DeviceHandle device;
        std::optional<HidReportChannel> channel;
        CardLoadHooks hooks;
        hooks.acceptProblems = [](const CardFileCheck&) { return true; };
        hooks.connect = [&]() -> ReportChannel* {
            cli::WaitFor(kWaitSeconds, "the card mode", [&device] {
                device = FindVmuDevice();
                return device != nullptr;
            });
            return device ? &channel.emplace(device.get()) : nullptr;
        };
        hooks.confirm = [](const LoadConfirmation&) { return true; };
        end = LoadCardJob({file, true, backups, BackupPruning::AfterStoring}, hooks,
                          stop.Sink(static_cast<int>(CardStage::Backup)), stop.source.get_token(),
                          job::NullLog())
                  .end;
    }).join();
    return end;
}

class NothingOutlivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        WriteText(firmware_, HexFileOf(image_));
        WriteBytes(cardFile_,
                   cardtest::CardBuilder().add(cardtest::DataSave("GAME", 3, 7)).image(true));
        WriteBytes(loadFile_,
                   cardtest::CardBuilder().add(cardtest::DataSave("ONE", 3, 2)).image(true));
    }

    // The converter plugged in afresh as `identity`, with `fault` armed (none: ""). It is seen
    // to leave first: wine's HID bus passes over a device that comes back under the node of one
    // it has not seen go yet.
    void Plug(const std::string& identity, const std::string& fault) {
        ASSERT_TRUE(control_->Send("clear"));
        ASSERT_TRUE(control_->Send("unplug"));
        ASSERT_TRUE(cli::WaitFor(kWaitSeconds, "the converter to leave", [] {
            for (const HidInterface& present : ListHidInterfaces()) {
                if (std::ranges::find(CONVERTER_IDENTITIES, present.id) !=
                    std::end(CONVERTER_IDENTITIES)) {
                    return false;
                }
            }
            return true;
        }));
        ASSERT_TRUE(control_->Send("plug " + identity));
        if (identity == "vmu") {
            ASSERT_TRUE(control_->Send("card " + cardFile_.string()));
        }
        if (!fault.empty()) {
            ASSERT_TRUE(control_->Send(fault));
        }
    }

    // What a job left: the counts as before it began, and no device node held once it ended
    // (as many as before the first job).
    void ExpectNothingLeft(const ProcessCounts& before, const ProcessCounts& after) const {
        EXPECT_EQ(after, before) << "before: " << Describe(before) << "after: " << Describe(after);
        EXPECT_EQ(after.devices, devicesAtStart_) << Describe(after);
    }

    std::uint32_t Checksum() const {
        return std::accumulate(image_.begin(), image_.end(), 0u) & 0xFFFF;
    }

    std::optional<sim::SimControl> control_;
    std::size_t devicesAtStart_ = CountProcess().devices;
    WorkFolder folder_;
    LogCapture log_;
    std::vector<std::uint8_t> image_ = PatternImage(2000);
    fs::path firmware_ = folder_.path() / "fw.hex";
    fs::path cardFile_ = folder_.path() / "card.img";
    fs::path loadFile_ = folder_.path() / "load.dcm";
    fs::path saved_ = folder_.path() / "saved.vmu";
    fs::path backups_ = folder_.path() / "backups";
};

// The wizard keeps one device object for all its programmings; tessel one for its run.
TEST_F(NothingOutlivesTest, Programming) {
    UpdaterDevice device(log_.log());
    const struct {
        const char* end;
        std::string fault;
        std::uint32_t checksumOffset;
        std::optional<unsigned> stopAt;
        ProgramResult::Outcome outcome;
        ProgramOutcome programming;
    } cases[] = {
        {"done", "", 0, {}, ProgramResult::Outcome::Restarted, ProgramOutcome::Programmed},
        {"failed: the whole image's checksum",
         "",
         1,
         {},
         ProgramResult::Outcome::ProgramFailed,
         ProgramOutcome::FinalChecksumMismatch},
        {"failed: a packet's sum",
         "badsum 7",
         0,
         {},
         ProgramResult::Outcome::ProgramFailed,
         ProgramOutcome::PacketSumMismatch},
        {"failed: the converter left",
         "vanish 7",
         0,
         {},
         ProgramResult::Outcome::ProgramFailed,
         ProgramOutcome::NoAnswer},
        {"cancelled", "", 0, 3u, ProgramResult::Outcome::ProgramFailed, ProgramOutcome::Cancelled},
    };
    Plug("ldrom", "");
    Stop first;
    ASSERT_EQ(Program(device, firmware_, Checksum(), first).outcome,
              ProgramResult::Outcome::Restarted);
    // What the first job made once stays; the device object's slots start empty, as before any
    // programming.
    device.CloseBootLoader();
    device.CloseApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ASSERT_NO_FATAL_FAILURE(Plug("ldrom", c.fault));
        const ProcessCounts before = CountProcess();
        Stop stop;
        stop.at = c.stopAt;
        const ProgramResult result =
            Program(device, firmware_, Checksum() + c.checksumOffset, stop);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.programming, c.programming);
        ExpectNothingLeft(before, CountProcess());
    }
}

TEST_F(NothingOutlivesTest, CardRead) {
    const struct {
        const char* end;
        std::string fault;
        std::optional<unsigned> stopAt;
        TransferOutcome outcome;
    } cases[] = {
        {"done", "", {}, TransferOutcome::Finished},
        {"failed: a block sum", "badsum 5", {}, TransferOutcome::ChecksumError},
        {"failed: the converter left", "vanish 5", {}, TransferOutcome::ReadError},
        {"cancelled", "", 10u, TransferOutcome::Cancelled},
    };
    Plug("vmu", "");
    Stop first;
    ASSERT_EQ(SaveCard(saved_, first), TransferOutcome::Finished);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ASSERT_NO_FATAL_FAILURE(Plug("vmu", c.fault));
        const ProcessCounts before = CountProcess();
        Stop stop;
        stop.at = c.stopAt;
        EXPECT_EQ(SaveCard(saved_, stop), c.outcome);
        ExpectNothingLeft(before, CountProcess());
    }
}

TEST_F(NothingOutlivesTest, CardLoad) {
    const struct {
        const char* end;
        std::string fault;
        std::optional<unsigned> stopAt;
        LoadEnd outcome;
    } cases[] = {
        {"done", "", {}, LoadEnd::Loaded},
        {"failed: a block refused", "refuse 7", {}, LoadEnd::WriteFailed},
        {"failed: the converter left", "vanish 7", {}, LoadEnd::BackupFailed},
        {"cancelled", "", 10u, LoadEnd::Cancelled},
    };
    Plug("vmu", "");
    Stop first;
    ASSERT_EQ(LoadCard(loadFile_, backups_, first), LoadEnd::Loaded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ASSERT_NO_FATAL_FAILURE(Plug("vmu", c.fault));
        const ProcessCounts before = CountProcess();
        Stop stop;
        stop.at = c.stopAt;
        EXPECT_EQ(LoadCard(loadFile_, backups_, stop), c.outcome);
        ExpectNothingLeft(before, CountProcess());
    }
}

}  // namespace

// Nothing outlives a transfer: after every programming and card job, however it ended (done,
// failed on the converter's fault, cancelled), the process holds the descriptors (handles on
// Windows), device nodes and threads it held before the job began. Run under tessel-sim (on
// Windows, under wine inside the Linux build's tessel-sim), whose converter each case plugs in
// afresh with its fault; each job runs on a worker thread, as the front ends run it.
//
// What a first job makes once for the whole process (hidapi's and udev's contexts, wine's device
// lists) is made by one job of each kind before the counts are taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "card/card_jobs.h"
#include "card/card_words.h"
#include "firmware/device/device_words.h"
#include "firmware/device/program_job.h"
#include "sim/sim_control.h"
#include "testing/card_builder.h"
#include "testing/front_end_jobs.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/process_counts.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_jobs::LoadCard;
using testing_jobs::Program;
using testing_jobs::SaveCard;
using testing_jobs::Stop;

class NothingOutlivesTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!cardFile_.empty()) fs::remove(cardFile_);
    }
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        cardFile_ = control_->FileBeside("card.img");
        WriteText(firmware_, HexFileOf(image_));
        WriteBytes(cardFile_,
                   cardtest::CardBuilder().Add(cardtest::DataSave("GAME", 3, 7)).image(true));
        WriteBytes(loadFile_,
                   cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true));
    }

    // The converter plugged in afresh as `identity`, with `fault` armed (none: "").
    void Plug(const std::string& identity, const std::string& fault) {
        ASSERT_TRUE(testing_jobs::PlugAfresh(*control_, identity,
                                             identity == "vmu" ? cardFile_ : fs::path()));
        if (!fault.empty()) {
            ASSERT_TRUE(control_->Send(fault));
        }
    }

    // Runs `job` (handed the case's stop) with the converter plugged in afresh as `identity` and
    // `fault` armed; what it left must be nothing: the counts as before it began, and no device
    // node held once it ended but the `kept` that its caller keeps between jobs.
    template <class Job>
    void CountAround(const char* end, const std::string& identity, const std::string& fault,
                     std::optional<unsigned> stopAt, std::size_t kept, const Job& job) {
        SCOPED_TRACE(end);
        ASSERT_NO_FATAL_FAILURE(Plug(identity, fault));
        const ProcessCounts before = CountProcess();
        Stop stop;
        stop.at = stopAt;
        job(stop);
        const ProcessCounts after = CountProcess();
        EXPECT_EQ(after, before) << "before: " << Describe(before) << "after: " << Describe(after);
        if (CountsDeviceNodes()) {
            EXPECT_EQ(after.devices, devicesAtStart_ + kept) << Describe(after);
        }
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
    fs::path cardFile_;  // named by the harness alike
    fs::path loadFile_ = folder_.path() / "load.dcm";
    fs::path saved_ = folder_.path() / "saved.vmu";
    fs::path backups_ = folder_.path() / "backups";
};

// How a job ended, to compare with the end a case requires: "done", or the error's words.
template <class T>
std::string Ended(const job::Result<T>& result) {
    return result ? "done" : result.error().what();
}

// The words of a programming's end, or of a card transfer's, that is no success.
std::string Failed(firmware::ProgramOutcome outcome) {
    return firmware::TellProgramFailure(outcome, {}).what();
}
std::string Failed(card::TransferOutcome outcome) {
    return card::TransferError(outcome).what();
}

// The wizard keeps one device object for all its programmings; tessel one for its run. The device
// object keeps the handle of the boot loader it last opened until it looks for the converter
// again (the wizard shows its button by it): one device node, the same one each time.
TEST_F(NothingOutlivesTest, Programming) {
    firmware::UpdaterDevice device(log_.log());
    const struct {
        const char* end;
        std::string fault;
        std::uint32_t checksumOffset;
        std::optional<unsigned> stopAt;
        std::string ended;
    } cases[] = {
        {"done", "", 0, {}, "done"},
        {"failed: the whole image's checksum",
         "",
         1,
         {},
         Failed(firmware::ProgramOutcome::FinalChecksumMismatch)},
        {"failed: a packet's sum",
         "badsum 7",
         0,
         {},
         Failed(firmware::ProgramOutcome::PacketSumMismatch)},
        {"failed: the converter left",
         "vanish 7",
         0,
         {},
         Failed(firmware::ProgramOutcome::NoAnswer)},
        {"cancelled", "", 0, 3u, Failed(firmware::ProgramOutcome::Cancelled)},
    };
    Plug("ldrom", "");
    Stop first;
    ASSERT_EQ(Ended(Program(device, firmware_, Checksum(), first)), "done");
    for (const auto& c : cases) {
        CountAround(c.end, "ldrom", c.fault, c.stopAt, 1, [&](Stop& stop) {
            EXPECT_EQ(Ended(Program(device, firmware_, Checksum() + c.checksumOffset, stop)),
                      c.ended);
        });
    }
}

TEST_F(NothingOutlivesTest, CardRead) {
    const struct {
        const char* end;
        std::string fault;
        std::optional<unsigned> stopAt;
        std::string ended;
    } cases[] = {
        {"done", "", {}, "done"},
        {"failed: a block sum", "badsum 5", {}, Failed(card::TransferOutcome::ChecksumError)},
        {"failed: the converter left", "vanish 5", {}, Failed(card::TransferOutcome::Disconnected)},
        {"cancelled", "", 10u, Failed(card::TransferOutcome::Cancelled)},
    };
    Plug("vmu", "");
    Stop first;
    ASSERT_EQ(Ended(SaveCard(saved_, first)), "done");
    for (const auto& c : cases) {
        CountAround(c.end, "vmu", c.fault, c.stopAt, 0,
                    [&](Stop& stop) { EXPECT_EQ(Ended(SaveCard(saved_, stop)), c.ended); });
    }
}

// A fault keyed to a block meets the backup's read of it first, a refusal only the write.
TEST_F(NothingOutlivesTest, CardLoad) {
    const struct {
        const char* end;
        std::string fault;
        std::optional<unsigned> stopAt;
        card::LoadStep step;
        std::string ended;
    } cases[] = {
        {"done", "", {}, card::LoadStep::Done, "done"},
        {"failed: a block refused",
         "refuse 7",
         {},
         card::LoadStep::Write,
         Failed(card::TransferOutcome::WriteError)},
        {"failed: the converter left",
         "vanish 7",
         {},
         card::LoadStep::Backup,
         Failed(card::TransferOutcome::Disconnected)},
        {"cancelled", "", 10u, card::LoadStep::Backup, Failed(card::TransferOutcome::Cancelled)},
    };
    Plug("vmu", "");
    Stop first;
    ASSERT_EQ(Ended(LoadCard(loadFile_, backups_, first).loaded), "done");
    for (const auto& c : cases) {
        CountAround(c.end, "vmu", c.fault, c.stopAt, 0, [&](Stop& stop) {
            const card::CardLoadResult result = LoadCard(loadFile_, backups_, stop);
            EXPECT_EQ(result.step, c.step);
            EXPECT_EQ(Ended(result.loaded), c.ended);
        });
    }
}

}  // namespace

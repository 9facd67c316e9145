// The programming job against the virtual converter's boot loader: what it sends, what it
// reports, and where a cancel leaves the converter.
#include "firmware/device/program_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "firmware/isp/isp_protocol.h"
#include "sim/sim_control.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "testing/sim_trace.h"
#include "testing/work_folder.h"

namespace {

class ProgramJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        ASSERT_TRUE(control_->Send("unplug"));
        ASSERT_TRUE(control_->Send("clear"));
        ASSERT_TRUE(control_->Send("plug ldrom"));
        folder_.Write("fw.hex", HexFileOf(image_));
        trace_.Mark();
    }
    ProgramRequest Request() const {
        const std::uint32_t sum = std::accumulate(image_.begin(), image_.end(), 0u) & 0xFFFF;
        return {"fw.hex", sum, nullptr};
    }
    // Runs the job on a worker thread, as the window and tessel do; `onProgress` sees every
    // step and may stop the job through `stop`.
    ProgramResult Run(const ProgramRequest& request,
                      const std::function<void(const job::Progress&)>& onProgress = nullptr) {
        ProgramResult result;
        std::jthread([&](std::stop_token) {
            result = RunProgramJob(
                device_, request,
                [&](const job::Progress& step) {
                    steps_.push_back(step);
                    if (onProgress) onProgress(step);
                },
                stop_.get_token(), log_.log());
        }).join();
        return result;
    }
    // Commands the host sent to the boot loader (byte 1 of each report that is no continuation).
    bool Sent(std::uint32_t command) const {
        return std::ranges::any_of(trace_.Since(), [command](const TracedReport& report) {
            return report.direction == "out" && report.bytes.size() > 1 &&
                   report.bytes[1] == command;
        });
    }

    std::optional<sim::SimControl> control_;
    WorkFolder folder_;
    LogCapture log_;
    SimTrace trace_{TESSEL_TEST_TRACE};
    NoPauses clock_;
    UpdaterDevice device_{log_.log(), clock_};
    std::vector<std::uint8_t> image_ = PatternImage(2000);
    std::stop_source stop_;
    std::vector<job::Progress> steps_;
};

TEST_F(ProgramJobTest, PassedImageIsRestartedAfterItsPause) {
    const ProgramResult result = Run(Request());
    EXPECT_EQ(result.outcome, ProgramResult::Outcome::Restarted);
    EXPECT_TRUE(result.bootLoaderRestarted);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_TRUE(Sent(firmware::CMD_RUN_APROM));
    EXPECT_GE(clock_.slept, kRestartPause);
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().stage, static_cast<int>(ProgramStage::Restarting));
    EXPECT_TRUE(std::ranges::is_sorted(steps_, {}, [](const job::Progress& step) {
        return step.stage * 100 + static_cast<int>(step.done);
    })) << "steps only go forward";
}

// Every way the job ends without its work, each with the context that names the file.
TEST_F(ProgramJobTest, FailuresSayWhatAndLeaveTheConverterInItsBootLoader) {
    {
        SCOPED_TRACE("a line that cannot be read: nothing is sent");
        folder_.Write("bad.hex", ":0100000001FE\n:0G00000000\n");
        ProgramRequest request = Request();
        request.firmware = "bad.hex";
        const ProgramResult result = Run(request);
        EXPECT_EQ(result.outcome, ProgramResult::Outcome::FileFailed);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->Describe(),
                  "programming bad.hex: line 2: the byte count is not a hexadecimal number");
        EXPECT_TRUE(trace_.Since().empty());
    }
    {
        SCOPED_TRACE("the caller's check says no: nothing is sent");
        ProgramRequest request = Request();
        request.ready = [](const firmware::HexImage& image) { return image.bytes.empty(); };
        EXPECT_EQ(Run(request).outcome, ProgramResult::Outcome::NotReady);
        EXPECT_TRUE(trace_.Since().empty());
    }
    {
        SCOPED_TRACE("the whole-image checksum differs: no restart");
        ProgramRequest request = Request();
        request.expectedChecksum ^= 1;
        const ProgramResult result = Run(request);
        EXPECT_EQ(result.outcome, ProgramResult::Outcome::ProgramFailed);
        EXPECT_EQ(result.programming, firmware::ProgramOutcome::FinalChecksumMismatch);
        EXPECT_TRUE(result.ImageFailed());
        EXPECT_FALSE(Sent(firmware::CMD_RUN_APROM));
    }
}

TEST_F(ProgramJobTest, CancelBeforeTheConverterIsTouchedSendsNothing) {
    ProgramRequest request = Request();
    request.ready = [this](const firmware::HexImage&) {
        stop_.request_stop();  // Ctrl-C while tessel waits for the boot loader
        return true;
    };
    const ProgramResult result = Run(request);
    EXPECT_EQ(result.outcome, ProgramResult::Outcome::Cancelled);
    EXPECT_FALSE(result.ImageFailed());
    EXPECT_TRUE(trace_.Since().empty());
}

// A cancel in the middle of the transfer ends it after the packet in flight: the image is
// incomplete, so it is a failure, and the converter is not restarted on it.
TEST_F(ProgramJobTest, CancelDuringTheTransferFailsTheImageAndKeepsTheBootLoader) {
    const ProgramResult result = Run(Request(), [this](const job::Progress& step) {
        if (step.done >= 3) stop_.request_stop();
    });
    EXPECT_EQ(result.outcome, ProgramResult::Outcome::ProgramFailed);
    EXPECT_EQ(result.programming, firmware::ProgramOutcome::Cancelled);
    EXPECT_TRUE(result.ImageFailed());
    EXPECT_TRUE(Sent(firmware::CMD_UPDATE_ACODE));
    EXPECT_FALSE(Sent(firmware::CMD_RUN_APROM));
    EXPECT_LT(steps_.back().done, static_cast<unsigned>(firmware::kLastProgressStep));
    EXPECT_NE(log_.Text().find("[updateAcode][ERROR] Cancelled, the image is incomplete"),
              std::string::npos);
}

}  // namespace

// The programming job against the virtual converter's boot loader: what it sends, what it tells
// and returns, and where a cancel leaves the converter.
#include "firmware/device/program_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "firmware/device/device_words.h"
#include "firmware/isp/isp_protocol.h"
#include "sim/sim_control.h"
#include "testing/box_recorder.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "testing/sim_trace.h"
#include "testing/work_folder.h"

namespace {

using namespace firmware;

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
    // step and may stop the job through `stop_`.
    job::Result<Programmed> Run(
        const ProgramRequest& request,
        const std::function<void(const job::Progress&)>& onProgress = nullptr) {
        std::optional<job::Result<Programmed>> result;
        std::jthread([&](std::stop_token) {
            job::Context context;
            context.cancel = stop_.get_token();
            context.progress = [&](const job::Progress& step) {
                steps_.push_back(step);
                if (onProgress) onProgress(step);
            };
            context.log = &log_.log();
            result.emplace(RunProgramJob(device_, request, context, boxes_.presenter()));
        }).join();
        return std::move(*result);
    }
    // Commands the host sent to the boot loader (byte 1 of each report that is no continuation).
    bool Sent(std::uint32_t command) const {
        return std::ranges::any_of(trace_.Since(), [command](const TracedReport& report) {
            return report.direction == "out" && report.bytes.size() > 1 &&
                   report.bytes[1] == command;
        });
    }
    std::vector<std::string> Told() const {
        std::vector<std::string> told;
        for (const diagnostic_log::MessageBoxRequest& box : boxes_.shown) {
            told.push_back(box.caption + "|" + box.text);
        }
        return told;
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
    BoxRecorder boxes_;
};

TEST_F(ProgramJobTest, PassedImageIsRestartedAfterItsPause) {
    const job::Result<Programmed> result = Run(Request());
    ASSERT_TRUE(result.ok()) << result.error().Describe();
    EXPECT_EQ(result->bytes, image_.size());
    EXPECT_TRUE(Sent(CMD_RUN_APROM));
    EXPECT_GE(clock_.slept, kRestartPause);
    EXPECT_TRUE(Told().empty());
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().stage, static_cast<int>(ProgramStage::Restarting));
    EXPECT_TRUE(std::ranges::is_sorted(steps_, {}, [](const job::Progress& step) {
        return step.stage * 100 + static_cast<int>(step.done);
    })) << "steps only go forward";
}

// The converter gone once the image has passed: the restart is told as missing, and the image
// is still programmed.
TEST_F(ProgramJobTest, BootLoaderGoneBeforeTheRestartIsToldAndTheImageStands) {
    const job::Result<Programmed> result = Run(Request(), [this](const job::Progress& step) {
        if (step.stage != static_cast<int>(ProgramStage::Restarting)) return;
        ASSERT_TRUE(control_->Send("unplug"));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::ranges::any_of(device_.Interfaces(), [](const hid::HidInterface& present) {
            return present.id == hid::VIDPID_LDROM;
        })) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the unplug was not seen";
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(Told(), std::vector<std::string>{"ERROR (qa)|LDROM NOT FOUND"});
    EXPECT_FALSE(Sent(CMD_RUN_APROM));
}

// Every way the job ends without its work: the error in the words the player is told, with the
// context that names the file, and what the converter is left with.
TEST_F(ProgramJobTest, FailuresAreToldInTheirWordsAndLeaveTheConverterInItsBootLoader) {
    {
        SCOPED_TRACE("a line that cannot be read: told and logged, nothing is sent");
        folder_.Write("bad.hex", ":0100000001FE\n:0G00000000\n");
        ProgramRequest request = Request();
        request.firmware = "bad.hex";
        const job::Result<Programmed> result = Run(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), job::ErrorKind::File);
        EXPECT_EQ(result.error().Describe(),
                  "programming bad.hex: bad.hex line 2: the byte count is not a hexadecimal "
                  "number");
        EXPECT_EQ(Told(), std::vector<std::string>{"ERROR|" + result.error().what()});
        EXPECT_NE(log_.Text().find("[updateAcode][ERROR] " + result.error().what()),
                  std::string::npos);
        EXPECT_FALSE(ImageMayBeBroken(result.error()));
        EXPECT_TRUE(trace_.Since().empty());
        boxes_.shown.clear();
    }
    {
        SCOPED_TRACE("the caller's check says no: nothing is sent or told");
        ProgramRequest request = Request();
        request.ready = [](const HexImage& image) { return image.bytes.empty(); };
        const job::Result<Programmed> result = Run(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), job::ErrorKind::NoDevice);
        EXPECT_FALSE(ImageMayBeBroken(result.error()));
        EXPECT_TRUE(Told().empty());
        EXPECT_TRUE(trace_.Since().empty());
    }
    {
        SCOPED_TRACE("the whole-image checksum differs: told, and no restart");
        ProgramRequest request = Request();
        request.expectedChecksum ^= 1;
        const job::Result<Programmed> result = Run(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), job::ErrorKind::Checksum);
        EXPECT_EQ(Told(), std::vector<std::string>{"ERROR|Final checksum error!"});
        EXPECT_TRUE(ImageMayBeBroken(result.error()));
        EXPECT_FALSE(Sent(CMD_RUN_APROM));
    }
}

// A cancel before the converter is touched, also one that ends the caller's wait for the
// converter, sends nothing.
TEST_F(ProgramJobTest, CancelBeforeTheConverterIsTouchedSendsNothing) {
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "the wait ended, then Ctrl-C" : "Ctrl-C ended the wait");
        stop_ = std::stop_source();
        ProgramRequest request = Request();
        request.ready = [this, ready](const HexImage&) {
            stop_.request_stop();
            return ready;
        };
        const job::Result<Programmed> result = Run(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), job::ErrorKind::Cancelled);
        EXPECT_EQ(result.error().what(), "interrupted; the converter was not touched");
        EXPECT_TRUE(trace_.Since().empty());
    }
}

// A cancel in the middle of the transfer ends it after the packet in flight: the image is
// incomplete, so it is a failure, and the converter is not restarted on it.
TEST_F(ProgramJobTest, CancelDuringTheTransferFailsTheImageAndKeepsTheBootLoader) {
    const job::Result<Programmed> result = Run(Request(), [this](const job::Progress& step) {
        if (step.done >= 3) stop_.request_stop();
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), job::ErrorKind::Cancelled);
    EXPECT_EQ(result.error().what(),
              "interrupted; the image is incomplete and the converter stays in its boot loader");
    EXPECT_TRUE(ImageMayBeBroken(result.error()));
    EXPECT_TRUE(Sent(CMD_UPDATE_ACODE));
    EXPECT_FALSE(Sent(CMD_RUN_APROM));
    EXPECT_LT(steps_.back().done, static_cast<unsigned>(kLastProgressStep));
    EXPECT_NE(log_.Text().find("[updateAcode][ERROR] Cancelled, the image is incomplete"),
              std::string::npos);
}

}  // namespace

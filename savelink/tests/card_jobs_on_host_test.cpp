// The card jobs run through the windows' job host, as Savelink runs them: the close box stops a
// read at once, and a card write, the job's critical stretch, is finished before the window
// closes in place of the job's end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "card/card_jobs.h"
#include "card/tests/model_channel.h"
#include "job_host/job_host.h"
#include "testing/card_builder.h"
#include "testing/no_pauses.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using card_test::ModelChannel;
using job_host::JobHost;

// The converter's card model behind a gate: the report with `code` for block `block` is held
// until the job is asked to stop, so that the close box comes at a known point of the job.
class GatedChannel final : public hid::ReportChannel {
public:
    GatedChannel(ModelChannel& model, std::uint8_t code, std::uint8_t block)
        : model_(model), code_(code), block_(block) {}

    // Called by the job with its stop token, before it sends anything. The callback lives as long
    // as the gate, never ending while a stop runs it: the C++ runtime of the Windows build
    // (GCC 12) can miss the wake-up a stop callback's end waits for (libstdc++ PR 106183).
    void OpenOnStop(std::stop_token stop) {
        opener_.emplace(std::move(stop), [this] {
            const std::lock_guard lock(mutex_);
            open_ = true;
            opened_.notify_all();
        });
    }

    bool Write(std::span<const std::uint8_t> report) override {
        if (report[2] == code_ && report[4] == block_ && !reached) {
            reached = true;
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        }
        return model_.Write(report);
    }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override { return model_.Read(report); }

    std::atomic<bool> reached{false};

private:
    ModelChannel& model_;
    std::uint8_t code_;
    std::uint8_t block_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::optional<std::stop_callback<std::function<void()>>> opener_;
};

class CardJobsOnHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "card_jobs_on_host_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override {
        WriteBytes(folder_.path() / "card.img", before_);
        ASSERT_TRUE(model_.Set("card", (folder_.path() / "card.img").string()));
    }

    // Waits, running the window's queue, until the job has reached the gate.
    void WaitForTheGate(const GatedChannel& gate) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 10000));
    }

    WorkFolder folder_;
    QObject window_;
    NoPauses clock_;
    ModelChannel model_;
    std::vector<std::uint8_t> before_ =
        cardtest::CardBuilder().Add(cardtest::DataSave("FIRST", 3, 1)).image(true);
};

TEST_F(CardJobsOnHostTest, CloseDuringAReadStopsItAtOnce) {
    GatedChannel gate(model_, VMU_READ, 100);
    const fs::path target = folder_.path() / "saved.dcm";
    auto file = SaveFile::Create(target);
    ASSERT_TRUE(file);
    JobHost host(&window_);
    bool done = false;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            gate.OpenOnStop(context.cancel);
            return SaveCardJob(gate, **file, context, clock_);
        },
        [&](const job::Result<job::Done>&) { done = true; }));
    WaitForTheGate(gate);
    EXPECT_FALSE(host.Critical());
    bool closed = false;
    host.RequestClose([&] { closed = true; });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(host.Running());
    QCoreApplication::processEvents();
    EXPECT_FALSE(done) << "the end of a job the close box stopped is dropped";
    // The read went no further than the block it was asked for: what came before is kept.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadBytes((*file)->partialPath()),
              std::vector<std::uint8_t>(before_.begin(), before_.begin() + 100 * kBlockBytes));
}

TEST_F(CardJobsOnHostTest, CloseDuringTheWriteWaitsForItsEnd) {
    const std::vector<std::uint8_t> wanted =
        cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true);
    const fs::path file = folder_.path() / "wanted.dcm";
    WriteBytes(file, wanted);
    GatedChannel gate(model_, 0x00, 100);  // the first data report of block 100
    JobHost host(&window_);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    bool done = false;
    bool asked = false;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            gate.OpenOnStop(context.cancel);
            CardLoadHooks hooks;
            hooks.acceptProblems = [](const CardFileCheck&) { return false; };
            hooks.connect = [&gate]() -> hid::ReportChannel* { return &gate; };
            hooks.confirm = [&](const LoadConfirmation&) {
                return host.Ask<bool>(
                    context.cancel,
                    [&asked] {
                        asked = true;
                        return true;
                    },
                    false);
            };
            return LoadCardJob({file, false, {}}, hooks, context, clock_);
        },
        [&](const CardLoadResult&) { done = true; }));
    WaitForTheGate(gate);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(host.Critical());
    bool closed = false;
    host.RequestClose([&] { closed = true; });
    EXPECT_FALSE(closed) << "the window closed in the middle of the write";
    EXPECT_TRUE(host.Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 30000));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(done) << "the close takes the place of the job's end";
    EXPECT_EQ(model_.model.card(), wanted) << "the write was cut off";
}

}  // namespace

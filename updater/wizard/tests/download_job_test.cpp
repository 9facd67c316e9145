// The window's download job through a job host against the test FTP server: its result reaches
// the window's thread in the host's one callback, a server that cannot be reached is told in a
// box asked of the window's thread before the failure comes, and the close box ends the job at
// once, leaving nothing behind.
#include "updater/wizard/download_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/download/firmware_store.h"
#include "job_host/job_host.h"
#include "testing/ftp_server.h"
#include "testing/log_capture.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace firmware;
using updater::DownloadFirmware;
using updater::FetchedFirmware;

// The window's thread is the test's; its queue runs while the test waits for an event.
class DownloadJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "download_job_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    void SetUp() override { BypassProxies(); }

    // Runs the window's queue until `done` holds; whether it came within 30 s.
    static bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return done();
    }

    // Starts the job as the window does: its boxes asked of the window's thread through `tell`.
    void Start(const DownloadRequest& request, const fs::path& store,
               std::function<int(const diagnostic_log::MessageBoxRequest&)> tell) {
        ASSERT_TRUE(host_.Start(
            [&, request, store, tell](const job::Context& context) {
                const diagnostic_log::BoxPresenter presenter =
                    [&, stop = context.cancel, tell](const diagnostic_log::MessageBoxRequest& box) {
                        return host_.Ask<int>(
                            stop, [tell, box] { return tell(box); }, 0);
                    };
                return DownloadFirmware(request, store, context, presenter);
            },
            [this](job::Result<FetchedFirmware> result) { result_.emplace(std::move(result)); }, {},
            log_.log()));
    }

    QObject window_;
    LogCapture log_;
    job_host::JobHost host_{&window_};
    std::optional<job::Result<FetchedFirmware>> result_;
};

// Serves the information line "V7,0x0777,fw.hex" and `firmware` as fw.hex.
fs::path ServeFirmware(const WorkFolder& work, const std::string& firmware) {
    const fs::path root = work.path() / "server";
    fs::create_directories(root / "vavededir/CORVAN_Tessel_Converter");
    std::ofstream(root / "vavededir/CORVAN_Tessel_Converter" / kInfoFileName)
        << "V7,0x0777,fw.hex\n";
    std::ofstream(root / "fw.hex") << firmware;
    fs::create_directories(work.path() / "into");
    return root;
}

TEST_F(DownloadJobTest, ResultComesToTheWindowAndTheFirmwareIsStored) {
    WorkFolder work;
    const FtpServerProcess server(ServeFirmware(work, ":0100000001FE\n:00000001FF\n"));
    ASSERT_NE(server.port(), 0);
    const fs::path store = work.path() / "store";

    Start({server.host(), work.path() / "into", false, false, FtpLimits{}}, store,
          [](const diagnostic_log::MessageBoxRequest&) { return 1; });
    ASSERT_TRUE(RunUntil([&] { return result_.has_value(); }));
    ASSERT_TRUE(result_->ok()) << result_->error().Describe();
    const FetchedFirmware& fetched = result_->value();
    EXPECT_EQ(fetched.download.version, "V7");
    EXPECT_EQ(fetched.download.checksum, 0x0777u);
    EXPECT_TRUE(fs::exists(work.path() / "into" / kFirmwareFileName));
    EXPECT_EQ(fetched.storeProblem, std::nullopt);
    const StoreListing listing = FirmwareStore(store).List();
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].firmware.info.version, "V7");
}

// The player's sentence in the box, the platform's own words in the log.
TEST_F(DownloadJobTest, UnreachableServerIsToldOnTheWindowThreadBeforeTheFailure) {
    WorkFolder work;
    fs::create_directories(work.path() / "into");
    std::vector<std::pair<std::thread::id, diagnostic_log::MessageBoxRequest>> boxes;
    bool endedBeforeTheBox = false;
    Start({"127.0.0.1:1", work.path() / "into", false, false, FtpLimits{}}, work.path() / "store",
          [&](const diagnostic_log::MessageBoxRequest& box) {
              endedBeforeTheBox = result_.has_value();
              boxes.emplace_back(std::this_thread::get_id(), box);
              return 1;
          });
    ASSERT_TRUE(RunUntil([&] { return result_.has_value(); }));
    ASSERT_FALSE(result_->ok());
    EXPECT_EQ(result_->error().kind(), job::ErrorKind::Network);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, std::this_thread::get_id());
    EXPECT_FALSE(endedBeforeTheBox);
    const diagnostic_log::MessageBoxRequest& box = boxes[0].second;
    EXPECT_EQ(box.icon, diagnostic_log::BoxIcon::Error);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.text, result_->error().what());
    EXPECT_NE(box.text.find("(127.0.0.1:1) cannot be reached"), std::string::npos) << box.text;
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[FtpDownload][ERROR] connecting to 127.0.0.1:1: "), std::string::npos)
        << log;
    EXPECT_EQ(log.find(box.text), std::string::npos) << "the log keeps the platform's words";
    EXPECT_FALSE(fs::exists(work.path() / "store"));
}

// The close box, while the server holds the information file or the firmware stalls half-way:
// the job has ended when the close goes on, having shown nothing, kept nothing in the store and
// left no firmware file. Only the close can end these downloads: their bounds are far beyond
// the test's time-out. (Under wine the held reply outlasts the closed handles until wine's own
// 30 s wait for a reply is over; Windows ends the call when its handles close.)
TEST_F(DownloadJobTest, CloseBoxEndsTheJobAndLeavesNothing) {
    WorkFolder work;
    const fs::path root = ServeFirmware(work, std::string(64 * 1024, ':'));
    const fs::path into = work.path() / "into";
    const fs::path hold = work.path() / "hold";
    const fs::path store = work.path() / "store";
    FtpLimits limits;
    limits.responseTimeout = limits.stallTime = limits.fileTimeout = std::chrono::hours(1);
    const std::optional<std::string> stallsForEver = StalledTransfersNeverEnd();
    const struct {
        const char* why;
        std::vector<std::string> options;
        // What shows that the download is under way.
        std::function<bool()> underWay;
    } cases[] = {
        {"the server holds the information file",
         {"--hold", FtpServerProcess::PathForServer(hold)},
         [&] { return fs::exists(hold.string() + ".held"); }},
        {"the firmware stalls half-way",
         {"--stall", "fw.hex"},
         [&] {
             std::error_code none;
             return fs::file_size(into / kFirmwareFileName, none) > 0;
         }},
    };
    for (const auto& c : cases) {
        if (stallsForEver && c.options.front() == "--stall") {
            std::cout << "[  SKIPPED ] " << c.why << ": " << *stallsForEver << "\n";
            continue;
        }
        std::ofstream(hold).close();
        const FtpServerProcess server(root, c.options);
        ASSERT_NE(server.port(), 0);
        int boxes = 0;
        result_.reset();
        Start({server.host(), into, false, false, limits}, store,
              [&](const diagnostic_log::MessageBoxRequest&) { return ++boxes; });
        ASSERT_TRUE(RunUntil(c.underWay)) << c.why;

        bool closed = false;
        host_.RequestClose([&] { closed = true; });
        EXPECT_TRUE(closed) << c.why;
        EXPECT_FALSE(host_.Running()) << c.why;
        QCoreApplication::processEvents();
        EXPECT_FALSE(result_.has_value()) << "a closed window is told no result: " << c.why;
        EXPECT_EQ(boxes, 0) << c.why;
        EXPECT_FALSE(fs::exists(into / kFirmwareFileName)) << c.why;
        EXPECT_FALSE(fs::exists(store)) << c.why;
        fs::remove(hold);
    }
}

}  // namespace

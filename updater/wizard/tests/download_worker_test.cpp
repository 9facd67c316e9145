// The wizard's download worker against the test FTP server: it publishes its result with its
// status, tells a server that cannot be reached from the worker, before the failure shows, and
// ends at once when cancelled.
#include "updater/wizard/download_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/ftp_server.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;

// Waits until `done` holds: an event of the worker's or of the test server's.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Waits until the worker has published its end.
int Finished(const DownloadWorker& worker) {
    Eventually([&] { return worker.status() == DL_OK || worker.status() == DL_FAILED; });
    return worker.status();
}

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

TEST(DownloadWorkerTest, PublishesTheResultAndTellsAnUnreachableServerFromTheWorker) {
    BypassProxies();
    WorkFolder work;
    const fs::path root = ServeFirmware(work, ":00000001FF\n");
    const FtpServerProcess server(root);
    ASSERT_NE(server.port(), 0);

    std::vector<std::pair<std::thread::id, int>> seen;
    {
        DownloadWorker worker;
        worker.Start({server.host(), work.path() / "into", false, false, FtpLimits{}},
                     [&](const diagnostic_log::MessageBoxRequest&) { return 1; });
        ASSERT_EQ(Finished(worker), DL_OK);
        EXPECT_EQ(worker.result().version, "V7");
        EXPECT_EQ(worker.result().checksum, 0x0777u);
        EXPECT_TRUE(fs::exists(work.path() / "into" / kFirmwareFileName));
    }
    {
        DownloadWorker worker;
        worker.Start({"127.0.0.1:1", work.path() / "into", false, false, FtpLimits{}},
                     [&](const diagnostic_log::MessageBoxRequest& request) {
                         seen.emplace_back(std::this_thread::get_id(), worker.status());
                         EXPECT_FALSE(request.ownedByMainWindow);
                         EXPECT_EQ(request.icon, diagnostic_log::BoxIcon::Error);
                         return 1;
                     });
        ASSERT_EQ(Finished(worker), DL_FAILED);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].first, std::this_thread::get_id());
        EXPECT_EQ(seen[0].second, DL_RUNNING);
    }
}

// The close box's cancel, while the server holds the information file or the firmware stalls
// half-way: the worker has ended when Cancel returns, having shown nothing, kept nothing in the
// store and left no firmware file. Only the cancel can end these downloads: their bounds are far
// beyond the test's time-out. (Under wine the held reply outlasts the closed handles until
// wine's own 30 s wait for a reply is over; Windows ends the call when its handles close.)
TEST(DownloadWorkerTest, CancelEndsTheWorkerAndLeavesNothing) {
    BypassProxies();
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
        DownloadWorker worker;
        worker.Start(
            {server.host(), into, false, false, limits},
            [&](const diagnostic_log::MessageBoxRequest&) { return ++boxes; }, store);
        ASSERT_TRUE(Eventually(c.underWay)) << c.why;

        worker.Cancel();
        EXPECT_TRUE(worker.result().cancelled) << c.why;
        EXPECT_EQ(worker.status(), DL_RUNNING) << c.why;
        EXPECT_EQ(boxes, 0) << c.why;
        EXPECT_FALSE(fs::exists(into / kFirmwareFileName)) << c.why;
        EXPECT_FALSE(fs::exists(store)) << c.why;
        fs::remove(hold);
    }
}

}  // namespace

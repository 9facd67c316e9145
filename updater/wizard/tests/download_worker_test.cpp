// The wizard's download worker against the test FTP server: it publishes its result with its
// status, and tells a server that cannot be reached from the worker, before the failure shows.
#include "updater/wizard/download_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "testing/ftp_server.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;

// Waits until the worker has published its end.
int Finished(const DownloadWorker& worker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (worker.status() != DL_OK && worker.status() != DL_FAILED &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return worker.status();
}

TEST(DownloadWorkerTest, PublishesTheResultAndTellsAnUnreachableServerFromTheWorker) {
    BypassProxies();
    WorkFolder work;
    const fs::path root = work.path() / "server";
    fs::create_directories(root / "vavededir/CORVAN_Tessel_Converter");
    std::ofstream(root / "vavededir/CORVAN_Tessel_Converter" / kInfoFileName)
        << "V7,0x0777,fw.hex\n";
    std::ofstream(root / "fw.hex") << ":00000001FF\n";
    fs::create_directories(work.path() / "into");
    const FtpServerProcess server(root);
    ASSERT_NE(server.port(), 0);

    std::vector<std::pair<std::thread::id, int>> seen;
    {
        DownloadWorker worker;
        worker.Start({server.host(), work.path() / "into", false, false, FtpLimits{}},
                     [&](const MessageBoxRequest&) { return 1; });
        ASSERT_EQ(Finished(worker), DL_OK);
        EXPECT_EQ(worker.result().version, "V7");
        EXPECT_EQ(worker.result().checksum, 0x0777u);
        EXPECT_TRUE(fs::exists(work.path() / "into" / kFirmwareFileName));
    }
    {
        DownloadWorker worker;
        worker.Start({"127.0.0.1:1", work.path() / "into", false, false, FtpLimits{}},
                     [&](const MessageBoxRequest& request) {
                         seen.emplace_back(std::this_thread::get_id(), worker.status());
                         EXPECT_FALSE(request.ownedByMainWindow);
                         EXPECT_EQ(request.icon, BoxIcon::Error);
                         return 1;
                     });
        ASSERT_EQ(Finished(worker), DL_FAILED);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].first, std::this_thread::get_id());
        EXPECT_EQ(seen[0].second, DL_RUNNING);
    }
}

}  // namespace

// The download against a real FTP server (pyftpdlib on 127.0.0.1, started per test).
#include "updater/download/ftp_download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "updater/download/download_thread.h"
#include "updater/download/tests/ftp_server_process.h"
#include "updater/download/variants.h"
#include "updater/log/error_box.h"

namespace fs = std::filesystem;

namespace {

// Short bounds so that stalls and silent servers end quickly.
FtpLimits TestLimits() {
    // The size cap keeps its default here; the tests of oversized files set it themselves.
    FtpLimits limits;
    limits.connectTimeout = std::chrono::seconds(2);
    limits.responseTimeout = std::chrono::seconds(2);
    limits.stallTime = std::chrono::seconds(1);
    limits.fileTimeout = std::chrono::seconds(20);
    return limits;
}

// Every byte value twice, lone line feeds and CR LF pairs among them: arrives unchanged only
// over a binary transfer.
std::string BinaryContent(const std::string& tag) {
    // The tag makes one file's content differ from another's, so a comparison also shows which
    // file was fetched.
    std::string content = ":10000000" + tag + "\n";
    for (int round = 0; round < 2; ++round) {
        for (int byte = 0; byte < 256; ++byte) content.push_back(static_cast<char>(byte));
    }
    return content + "\r\n:00000001FF\n";
}

void WriteFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives nothing and an empty file an empty string, so a comparison can tell
    // them apart.
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tessel-download-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A TCP socket on 127.0.0.1 that is listening but never accepts: connections complete and then
// hear nothing. Closed again, its port is one where nothing listens.
class ListeningSocket {
public:
    ListeningSocket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~ListeningSocket() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

int FreePort() {
    return ListeningSocket().port();
}

// The test server script under the system's Python; ended with SIGTERM.
class FtpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        fs::create_directories(work());
        fs::create_directories(ServerPath(kRemoteInfoFolder));
        previousFolder_ = fs::current_path();
        fs::current_path(work());
        g_variantBeta = 0;
        g_variantMP = 0;
        ResetResults();
        // The download honours the system's proxy settings; the local server is reached directly.
        for (const char* proxy : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(proxy);
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            return 1;
        });
    }
    void TearDown() override {
        fs::current_path(previousFolder_);
        SetMessageBoxPresenter(nullptr);
        unsetenv("TESSEL_FTP_HOST");
    }

    static void ResetResults() {
        FTP_HEX_VER[0] = '\0';
        CKSUM_FROMFTP = 0;
    }
    static void SetHost(int port) {
        setenv("TESSEL_FTP_HOST", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    void StartServer(const std::vector<std::string>& options = {}) {
        server_.reset();
        server_.emplace(ServerRoot(), options);
        ASSERT_NE(server_->port(), 0) << "the test FTP server did not start";
        SetHost(server_->port());
    }

    fs::path work() const { return temp_.path() / "work"; }
    fs::path ServerRoot() const { return temp_.path() / "server"; }
    // A path as the server's client names it, the login folder being the server's root.
    fs::path ServerPath(const std::string& serverPath) const {
        return ServerRoot() / fs::path(serverPath).relative_path();
    }
    void Serve(const std::string& serverPath, const std::string& content) {
        WriteFile(ServerPath(serverPath), content);
    }
    void ServeInfo(const std::string& line, const char* name = kInfoFileName) {
        Serve(std::string(kRemoteInfoFolder) + name, line);
    }
    static bool LocalExists(const char* name) { return fs::exists(name); }

    TempFolder temp_;
    fs::path previousFolder_;
    std::optional<FtpServerProcess> server_;
    std::vector<MessageBoxRequest> boxes_;
};

TEST_F(FtpDownloadTest, NormalRunFetchesTheFirmwareAndKeepsNoInformationFile) {
    const std::string firmware = BinaryContent("normal");
    ServeInfo("V1.05,0x3A7C,fw_105.hex\r\n");
    ServeInfo("V9.99,0x9999,beta.hex\n", kBetaInfoFileName);
    Serve("fw_105.hex", firmware);
    // Copies from an earlier run would be read instead of the server's if they stayed.
    WriteFile(kInfoFileName, "V0,0x0001,stale.hex\n");
    WriteFile(kBetaInfoFileName, "V0,0x0001,stale.hex\n");
    StartServer();

    EXPECT_EQ(FtpDownload(TestLimits()), 1);
    EXPECT_STREQ(FTP_HEX_VER, "V1.05");
    EXPECT_EQ(CKSUM_FROMFTP, 0x3A7Cu);
    EXPECT_EQ(ReadFile(kFirmwareFileName), firmware);
    EXPECT_FALSE(LocalExists(kInfoFileName));
    EXPECT_FALSE(LocalExists(kBetaInfoFileName));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FtpDownloadTest, BetaRunReadsTheBetaFileAndLeavesIt) {
    const std::string betaLine = "V2b,0x2222,beta.hex\n";
    const std::string firmware = BinaryContent("beta");
    ServeInfo("V1,0x1111,normal.hex\n");
    ServeInfo(betaLine, kBetaInfoFileName);
    Serve("normal.hex", BinaryContent("normal"));
    Serve("beta.hex", firmware);
    StartServer();
    g_variantBeta = 1;

    EXPECT_EQ(FtpDownload(TestLimits()), 1);
    EXPECT_STREQ(FTP_HEX_VER, "V2b");
    EXPECT_EQ(CKSUM_FROMFTP, 0x2222u);
    EXPECT_EQ(ReadFile(kFirmwareFileName), firmware);
    EXPECT_EQ(ReadFile(kBetaInfoFileName), betaLine);
    EXPECT_FALSE(LocalExists(kInfoFileName));
}

TEST_F(FtpDownloadTest, FirmwareNameIsUsedAsWrittenAsAPathOnTheServer) {
    struct Case {
        const char* why;
        std::string name;  // as written in the information file
        std::string path;  // where the server keeps that file
    };
    const Case cases[] = {
        {"login folder, not the information file's folder", "fw.hex", "/fw.hex"},
        {"relative path with a space", "sub/fw 1.hex", "/sub/fw 1.hex"},
        {"absolute path with URL characters", "/abs/fw#2%41?.hex", "/abs/fw#2%41?.hex"},
        {"no transfer type taken from the name", "fw;type=a.hex", "/fw;type=a.hex"},
    };
    // Same name in the information file's folder: must not be the one fetched.
    Serve(std::string(kRemoteInfoFolder) + "fw.hex", "decoy");
    StartServer();
    for (const Case& c : cases) {
        const std::string firmware = BinaryContent(c.name);
        Serve(c.path, firmware);
        ServeInfo("V1,0x0001," + c.name + "\n");
        fs::remove(kFirmwareFileName);

        EXPECT_EQ(FtpDownload(TestLimits()), 1) << c.why;
        EXPECT_EQ(ReadFile(kFirmwareFileName), firmware) << c.why;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FtpDownloadTest, ExistingLocalFirmwareIsNotReplaced) {
    ServeInfo("V1,0x1234,fw.hex\n");
    Serve("fw.hex", BinaryContent("new"));
    WriteFile(kFirmwareFileName, "old");
    StartServer();

    EXPECT_EQ(FtpDownload(TestLimits()), 1);
    EXPECT_EQ(ReadFile(kFirmwareFileName), "old");
}

TEST_F(FtpDownloadTest, FirmwareThatCannotBeFetchedStillSucceeds) {
    const struct {
        const char* why;
        const char* name;
    } cases[] = {
        {"not on the server", "absent.hex"},
        {"names a folder, whose listing must not become the image", "folder.hex/"},
    };
    Serve("folder.hex/inside.txt", "listed");
    StartServer();
    for (const auto& c : cases) {
        ServeInfo(std::string("V1,0x1234,") + c.name + "\n");

        EXPECT_EQ(FtpDownload(TestLimits()), 1) << c.why;
        EXPECT_STREQ(FTP_HEX_VER, "V1") << c.why;
        EXPECT_FALSE(LocalExists(kFirmwareFileName)) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
    }
}

TEST_F(FtpDownloadTest, UnusableInformationFailsAndRemovesTheInformationFiles) {
    struct Case {
        const char* why;
        std::optional<std::string> line;  // none: no information file on the server
        const char* version;
        std::uint32_t checksum;
    };
    // "x.hex" is served: a name cut or cleaned down to it would be fetched.
    const Case cases[] = {
        {"information file missing", std::nullopt, "", 0},
        {"information file empty", "", "", 0},
        {"no firmware field; found values kept", "V1,0x1234\n", "V1", 0x1234},
        {"NUL in the name", std::string("V1,0x1234,x.hex\0y\n", 18), "V1", 0x1234},
        {"CR inside the name", "V1,0x1234,x.hex\ry\n", "V1", 0x1234},
        {"CR alone at the end", "V1,0x1234,x.hex\r", "V1", 0x1234},
        {"tab in the name", "V1,0x1234,x.hex\ty\n", "V1", 0x1234},
    };
    Serve("x.hex", BinaryContent("x"));
    StartServer();
    for (const Case& c : cases) {
        fs::remove(ServerPath(std::string(kRemoteInfoFolder) + kInfoFileName));
        if (c.line) ServeInfo(*c.line);
        ResetResults();

        EXPECT_EQ(FtpDownload(TestLimits()), 0) << c.why;
        EXPECT_STREQ(FTP_HEX_VER, c.version) << c.why;
        EXPECT_EQ(CKSUM_FROMFTP, c.checksum) << c.why;
        EXPECT_FALSE(LocalExists(kFirmwareFileName)) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FtpDownloadTest, ServerThatCannotBeReachedIsReportedInAnErrorBox) {
    const ListeningSocket silent;
    StartServer({"--refuse-login"});
    const struct {
        const char* why;
        std::string host;
    } cases[] = {
        {"nothing listening", "127.0.0.1:" + std::to_string(FreePort())},
        {"no greeting within the connect time-out", "127.0.0.1:" + std::to_string(silent.port())},
        {"login refused", "127.0.0.1:" + std::to_string(server_->port())},
        {"setting not host:port", "127.0.0.1:ftp"},
    };
    for (const auto& c : cases) {
        setenv("TESSEL_FTP_HOST", c.host.c_str(), 1);
        WriteFile(kInfoFileName, "V0,0x0001,stale.hex\n");
        WriteFile(kFirmwareFileName, "old");
        boxes_.clear();

        EXPECT_EQ(FtpDownload(TestLimits()), 0) << c.why;
        ASSERT_EQ(boxes_.size(), 1u) << c.why;
        EXPECT_EQ(boxes_[0].icon, BoxIcon::Error) << c.why;
        EXPECT_EQ(boxes_[0].caption, "") << c.why;
        EXPECT_FALSE(boxes_[0].text.empty()) << c.why;
        EXPECT_FALSE(boxes_[0].ownedByMainWindow) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
        EXPECT_EQ(ReadFile(kFirmwareFileName), "old") << c.why;
    }
}

TEST_F(FtpDownloadTest, StalledOrOversizedTransferLeavesNoPartialFile) {
    struct Case {
        const char* why;
        std::vector<std::string> serverOptions;
        std::uint64_t maxFileBytes;
        int result;
        const char* missingFile;
    };
    const Case cases[] = {
        {"information file stalls", {"--stall", kInfoFileName}, 1u << 20, 0, kInfoFileName},
        {"firmware stalls", {"--stall", "fw.hex"}, 1u << 20, 1, kFirmwareFileName},
        {"firmware over the cap", {}, 100, 1, kFirmwareFileName},
        {"information file over the cap", {}, 10, 0, kInfoFileName},
    };
    ServeInfo("V1,0x1234,fw.hex\n" + std::string(50, '#') + "\n");
    Serve("fw.hex", BinaryContent("big"));
    for (const Case& c : cases) {
        StartServer(c.serverOptions);
        fs::remove(kFirmwareFileName);
        FtpLimits limits = TestLimits();
        limits.maxFileBytes = c.maxFileBytes;

        EXPECT_EQ(FtpDownload(limits), c.result) << c.why;
        EXPECT_FALSE(LocalExists(c.missingFile)) << c.why;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FtpDownloadTest, LocalFilesModeUsesThePreparedFilesWithoutNetwork) {
    SetHost(FreePort());  // any connection attempt would show a box
    g_variantMP = 1;
    WriteFile(kBetaInfoFileName, "V9,0x9999,beta.hex\n");
    WriteFile(kFirmwareFileName, "prepared");

    WriteFile(kInfoFileName, "V3,0xBEEF,fw.hex\n");
    EXPECT_EQ(FtpDownload(TestLimits()), 1);
    EXPECT_STREQ(FTP_HEX_VER, "V3");
    EXPECT_EQ(CKSUM_FROMFTP, 0xBEEFu);

    fs::remove(kInfoFileName);
    WriteFile(kInfoFileName, "V4,0x1234\n");
    EXPECT_EQ(FtpDownload(TestLimits()), 0);
    EXPECT_STREQ(FTP_HEX_VER, "V4");

    EXPECT_EQ(ReadFile(kInfoFileName), "V4,0x1234\n");
    EXPECT_EQ(ReadFile(kBetaInfoFileName), "V9,0x9999,beta.hex\n");
    EXPECT_EQ(ReadFile(kFirmwareFileName), "prepared");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FtpDownloadTest, WorkerPublishesTheResult) {
    ServeInfo("V7,0x0777,fw.hex\n");
    Serve("fw.hex", BinaryContent("worker"));
    StartServer();
    g_downloadStatus.store(0);
    std::thread(DownloadThreadProc).join();
    EXPECT_EQ(g_downloadStatus.load(std::memory_order_acquire), DL_OK);
    EXPECT_STREQ(FTP_HEX_VER, "V7");
    EXPECT_EQ(CKSUM_FROMFTP, 0x0777u);

    // The box is shown from the worker while the status says it is running.
    std::vector<std::pair<std::thread::id, int>> seen;
    SetMessageBoxPresenter([&seen](const MessageBoxRequest&) {
        seen.emplace_back(std::this_thread::get_id(), g_downloadStatus.load());
        return 1;
    });
    SetHost(FreePort());
    std::thread(DownloadThreadProc).join();
    EXPECT_EQ(g_downloadStatus.load(std::memory_order_acquire), DL_FAILED);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].first, std::this_thread::get_id());
    EXPECT_EQ(seen[0].second, DL_RUNNING);
}

}  // namespace

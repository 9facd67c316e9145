// The download against a real FTP server (pyftpdlib on 127.0.0.1, started per test).
#include "firmware/download/ftp_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/box_recorder.h"
#include "testing/ftp_server.h"
#include "testing/log_capture.h"
#include "testing/run_process.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;

namespace {

using namespace firmware;

// Short bounds so that stalls and silent servers end quickly.
FtpLimits TestLimits() {
    // The stall time is far below the file time-out, so a transfer that stops moving ends after
    // about a second rather than after twenty.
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
    // The tag makes each file's content different, so a comparison also shows which file was
    // fetched.
    std::string content = ":10000000" + tag + "\n";
    for (int round = 0; round < 2; ++round) {
        for (int byte = 0; byte < 256; ++byte) content.push_back(static_cast<char>(byte));
    }
    return content + "\r\n:00000001FF\n";
}

// None tells a missing file apart from an empty one, which gives an empty string.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class TempFolder {
public:
    TempFolder() : path_(MakeTempFolder("tessel-download-")) {}
    ~TempFolder() {
        std::error_code ignored;
        // The error code keeps the destructor from throwing; an empty path means that no folder
        // was made.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The test server script under the system's Python; ended with SIGTERM.
class FtpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path, work() and ServerRoot() would be relative and the files would land
        // in the current folder.
        ASSERT_FALSE(temp_.path().empty());
        fs::create_directories(work());
        fs::create_directories(ServerPath(kRemoteInfoFolder));
        // The download honours the system's proxy settings; the local server is reached directly.
        BypassProxies();
        request_.folder = work();
        request_.limits = TestLimits();
    }

    // The download with the fixture's request; its boxes go to boxes_, its log to log_.
    job::Result<Download> Fetch() {
        // The boxes are those of the latest call only. The log is not cleared, so a test that
        // wants one call's share has to cut it out by position.
        boxes_.shown.clear();
        job::Context context;
        context.log = &log_.log();
        return FtpDownload(request_, context, boxes_.presenter());
    }
    void SetHost(int port) { request_.server = "127.0.0.1:" + std::to_string(port); }
    void StartServer(const std::vector<std::string>& options = {}) {
        // The running server is ended before the next one starts on the same root folder. The new
        // port is not known in advance, so the request's host is set again each time.
        server_.reset();
        server_.emplace(ServerRoot(), options);
        ASSERT_NE(server_->port(), 0) << "the test FTP server did not start";
        SetHost(server_->port());
    }

    fs::path work() const { return temp_.path() / "work"; }
    fs::path ServerRoot() const { return temp_.path() / "server"; }
    // A path as the server's client names it, the login folder being the server's root.
    fs::path ServerPath(const std::string& serverPath) const {
        // relative_path drops the leading slash: "/abs/fw.hex" becomes server/abs/fw.hex. Joined
        // as it is, an absolute path would replace the server's root altogether.
        return ServerRoot() / fs::path(serverPath).relative_path();
    }
    fs::path Local(const char* name) const { return work() / name; }
    void Serve(const std::string& serverPath, const std::string& content) {
        WriteText(ServerPath(serverPath), content);
    }
    void ServeInfo(const std::string& line, const char* name = kInfoFileName) {
        Serve(std::string(kRemoteInfoFolder) + name, line);
    }
    bool LocalExists(const char* name) const { return fs::exists(Local(name)); }

    // Declared before the server, so it is destroyed after it: the folder is removed only once no
    // server process is using it.
    TempFolder temp_;
    DownloadRequest request_;
    std::optional<FtpServerProcess> server_;
    BoxRecorder boxes_;
    LogCapture log_;
};

TEST_F(FtpDownloadTest, NormalRunFetchesTheFirmwareAndKeepsNoInformationFile) {
    const std::string firmware = BinaryContent("normal");
    ServeInfo("V1.05,0x3A7C,fw_105.hex\r\n");
    // A beta line with other values, so that a normal run which read the wrong file would show it
    // in version and checksum.
    ServeInfo("V9.99,0x9999,beta.hex\n", kBetaInfoFileName);
    Serve("fw_105.hex", firmware);
    // Copies from an earlier run would be read instead of the server's if they stayed.
    WriteText(Local(kInfoFileName), "V0,0x0001,stale.hex\n");
    WriteText(Local(kBetaInfoFileName), "V0,0x0001,stale.hex\n");
    StartServer();

    const job::Result<Download> result = Fetch();
    ASSERT_TRUE(result.ok()) << result.error().Describe();
    EXPECT_EQ(result->version, "V1.05");
    EXPECT_EQ(result->checksum, 0x3A7Cu);
    // The line is handed over with its CR LF, exactly as served.
    EXPECT_EQ(result->infoLine, "V1.05,0x3A7C,fw_105.hex\r\n");
    EXPECT_EQ(result->firmware, Local(kFirmwareFileName));
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), firmware);
    EXPECT_FALSE(LocalExists(kInfoFileName));
    // The normal run clears the stale beta file too, although it does not fetch one.
    EXPECT_FALSE(LocalExists(kBetaInfoFileName));
}

TEST_F(FtpDownloadTest, BetaRunReadsTheBetaFileAndLeavesIt) {
    const std::string betaLine = "V2b,0x2222,beta.hex\n";
    const std::string firmware = BinaryContent("beta");
    ServeInfo("V1,0x1111,normal.hex\n");
    ServeInfo(betaLine, kBetaInfoFileName);
    Serve("normal.hex", BinaryContent("normal"));
    Serve("beta.hex", firmware);
    StartServer();
    request_.beta = true;

    // Both variants are served with different firmware, so version, checksum and content each show
    // which line was followed.
    const job::Result<Download> result = Fetch();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->version, "V2b");
    EXPECT_EQ(result->checksum, 0x2222u);
    EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), firmware);
    // Unlike the normal information file, the beta one stays in the work folder after the
    // download.
    EXPECT_EQ(ReadFile(Local(kBetaInfoFileName)), betaLine);
    EXPECT_FALSE(LocalExists(kInfoFileName));
}

TEST_F(FtpDownloadTest, FirmwareNameIsUsedAsWrittenAsAPathOnTheServer) {
    struct Case {
        const char* why;
        // Paths without a leading slash start at the login folder. Characters such as #, %, ? and
        // ;type= mean something in a URL and must reach the server as plain parts of the name.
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
        // Some systems do not allow characters such as ? in file names; the case is then passed
        // over, since the server has nothing to offer.
        if (!fs::exists(ServerPath(c.path))) {
            std::cout << "[  SKIPPED ] " << c.why << ": this system cannot name a file " << c.path
                      << "\n";
            continue;
        }
        ServeInfo("V1,0x0001," + c.name + "\n");
        // A firmware file already there is not replaced, so the previous case's file would
        // otherwise be compared.
        fs::remove(Local(kFirmwareFileName));

        const job::Result<Download> result = Fetch();
        EXPECT_TRUE(result.ok()) << c.why;
        EXPECT_TRUE(boxes_.shown.empty()) << c.why;
        EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), firmware) << c.why;
    }
}

TEST_F(FtpDownloadTest, ExistingLocalFirmwareIsNotReplaced) {
    ServeInfo("V1,0x1234,fw.hex\n");
    Serve("fw.hex", BinaryContent("new"));
    WriteText(Local(kFirmwareFileName), "old");
    StartServer();

    // The download counts as a success although the file was left alone: the result speaks for the
    // information line, not for a freshly written image.
    EXPECT_TRUE(Fetch().ok());
    EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), "old");

    // A link at the firmware's name is not written through, even when what it names is absent.
    if (NoSymbolicLinksOrFolderTimes()) return;
    // Nothing exists at the target, so a file appearing there could only have been written through
    // the link.
    const fs::path target = Local("elsewhere.hex");
    fs::remove(Local(kFirmwareFileName));
    fs::create_symlink(target, Local(kFirmwareFileName));
    EXPECT_TRUE(Fetch().ok());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(Local(kFirmwareFileName)));
}

TEST_F(FtpDownloadTest, FirmwareThatCannotBeFetchedStillSucceeds) {
    const struct {
        const char* why;
        const char* name;
    } cases[] = {
        {"not on the server", "absent.hex"},
        {"names a folder, whose listing must not become the image", "folder.hex/"},
    };
    // Makes folder.hex a folder on the server. The name "folder.hex/" still contains .hex, so the
    // line parses as naming a firmware.
    Serve("folder.hex/inside.txt", "listed");
    StartServer();
    for (const auto& c : cases) {
        ServeInfo(std::string("V1,0x1234,") + c.name + "\n");

        const job::Result<Download> result = Fetch();
        // Success here means that the line was usable. Whoever uses the result has to look for the
        // firmware file itself, since it may be absent.
        ASSERT_TRUE(result.ok()) << c.why;
        EXPECT_EQ(result->version, "V1") << c.why;
        EXPECT_FALSE(LocalExists(kFirmwareFileName)) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
    }
}

TEST_F(FtpDownloadTest, UnusableInformationFailsAndRemovesTheInformationFiles) {
    // The NUL case states its length, 18 characters, because a plain C string would end at the NUL
    // after 15 and leave a valid name. A CR alone at the end is refused too, since only LF and CR
    // LF count as line ends.
    struct Case {
        const char* why;
        std::optional<std::string> line;  // none: no information file on the server
        const char* says;                 // what the error says
    };
    // "x.hex" is served: a name cut or cleaned down to it would be fetched.
    const Case cases[] = {
        {"information file missing", std::nullopt, "is missing or empty"},
        {"information file empty", "", "is missing or empty"},
        {"no firmware field", "V1,0x1234\n", "names no firmware file"},
        {"NUL in the name", std::string("V1,0x1234,x.hex\0y\n", 18), "a control character"},
        {"CR inside the name", "V1,0x1234,x.hex\ry\n", "a control character"},
        {"CR alone at the end", "V1,0x1234,x.hex\r", "a control character"},
        {"tab in the name", "V1,0x1234,x.hex\ty\n", "a control character"},
    };
    Serve("x.hex", BinaryContent("x"));
    StartServer();
    for (const Case& c : cases) {
        // Takes away the line served for the previous case; removing a file that is not there is
        // no error.
        fs::remove(ServerPath(std::string(kRemoteInfoFolder) + kInfoFileName));
        if (c.line) ServeInfo(*c.line);

        const job::Result<Download> result = Fetch();
        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().kind(), job::ErrorKind::Network) << c.why;
        EXPECT_NE(result.error().what().find(c.says), std::string::npos) << c.why;
        // The server was reached, so the failure is told by the error alone.
        EXPECT_TRUE(boxes_.shown.empty()) << c.why;
        EXPECT_FALSE(LocalExists(kFirmwareFileName)) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
    }
}

// A server that cannot be reached is told in one box, in the player's words; the platform's own
// words for it go to the log.
TEST_F(FtpDownloadTest, ServerThatCannotBeReachedIsToldInABox) {
    // Accepts connections at the system level but sends no greeting, so the connect time-out of
    // two seconds has to end the attempt.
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
    // The log grows over the cases; this is where the current case's part begins.
    std::size_t logged = 0;
    for (const auto& c : cases) {
        request_.server = c.host;
        // Both files exist beforehand: the stale information must go even though no server
        // answered, while the firmware already there must stay unchanged.
        WriteText(Local(kInfoFileName), "V0,0x0001,stale.hex\n");
        WriteText(Local(kFirmwareFileName), "old");

        const job::Result<Download> result = Fetch();
        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().kind(), job::ErrorKind::Network) << c.why;
        ASSERT_EQ(boxes_.shown.size(), 1u) << c.why;
        EXPECT_EQ(boxes_.shown[0].text, result.error().what()) << c.why;
        const std::string log = log_.Text().substr(logged);
        logged = log_.Text().size();
        // The last case fails while the setting is read, before a connection is tried, so it has
        // its own wording and logs nothing.
        if (c.host != "127.0.0.1:ftp") {
            EXPECT_NE(result.error().what().find("cannot be reached"), std::string::npos) << c.why;
            // rfind with position 0 can match only at the start, so 0 means that the log begins
            // with this text.
            EXPECT_EQ(
                log.rfind("<font color=#FF0000>[FtpDownload][ERROR] connecting to " + c.host + ": ",
                          0),
                0u)
                << c.why << ": " << log;
            EXPECT_EQ(log.find(result.error().what()), std::string::npos) << c.why;
        } else {
            EXPECT_EQ(log, "") << c.why;
        }
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
        EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), "old") << c.why;
    }
}

// A transfer cut off by a limit: what the download does then, and which file must not stay.
struct CutOffCase {
    const char* why;
    std::vector<std::string> serverOptions;
    std::uint64_t maxFileBytes;
    // Whether the download still succeeds: a lost firmware file is tolerated, a lost information
    // file is not.
    bool found;
    const char* missingFile;
};

class CutOffTransferTest : public FtpDownloadTest {
protected:
    void ExpectNoPartialFile(const CutOffCase& c) {
        // The first line takes 17 characters and the padding 51, 68 in all: over the cap of 10 but
        // under the cap of 100, so each oversize case stops the file it is meant to stop.
        ServeInfo("V1,0x1234,fw.hex\n" + std::string(50, '#') + "\n");
        // 539 bytes with this tag, well over the cap of 100.
        Serve("fw.hex", BinaryContent("big"));
        StartServer(c.serverOptions);
        // A file kept from an earlier case would look like a partial one.
        fs::remove(Local(kFirmwareFileName));
        FtpLimits limits = TestLimits();
        limits.maxFileBytes = c.maxFileBytes;

        request_.limits = limits;
        const job::Result<Download> result = Fetch();
        EXPECT_EQ(result.ok(), c.found) << c.why;
        EXPECT_TRUE(boxes_.shown.empty()) << c.why;
        EXPECT_FALSE(LocalExists(c.missingFile)) << c.why;
    }
};

TEST_F(CutOffTransferTest, StalledTransferLeavesNoPartialFile) {
    if (const std::optional<std::string> why = StalledTransfersNeverEnd()) GTEST_SKIP() << *why;
    // The cap of 1 MiB is far above both files, so only the stall can end these transfers.
    const CutOffCase cases[] = {
        {"information file stalls", {"--stall", kInfoFileName}, 1u << 20, false, kInfoFileName},
        {"firmware stalls", {"--stall", "fw.hex"}, 1u << 20, true, kFirmwareFileName},
    };
    for (const CutOffCase& c : cases) ExpectNoPartialFile(c);
}

TEST_F(CutOffTransferTest, OversizedTransferLeavesNoPartialFile) {
    // The two caps lie on either side of the information file's 68 bytes: with 100 it arrives and
    // the firmware is cut off, with 10 it is cut off itself.
    const CutOffCase cases[] = {
        {"firmware over the cap", {}, 100, true, kFirmwareFileName},
        {"information file over the cap", {}, 10, false, kInfoFileName},
    };
    for (const CutOffCase& c : cases) ExpectNoPartialFile(c);
}

// Waits until `path` exists: an event of the test server's.
bool AppearsAt(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Looked at once more, so a file that appears just as the time runs out still counts.
    return fs::exists(path);
}

// A cancel ends the exchange under way at once, whatever the server does meanwhile, and the
// download ends as a failed one does: no firmware file of its own, no information file. The
// bounds are far beyond the test's time-out, so only the cancel can end these downloads.
TEST_F(FtpDownloadTest, CancelEndsAHeldOrStalledDownloadAndLeavesNoFile) {
    const fs::path hold = temp_.path() / "hold";
    const struct {
        const char* why;
        std::vector<std::string> options;
        DownloadStage stage;  // the cancel comes once this file is under way
    } cases[] = {
        {"the server holds the information file",
         {"--hold", FtpServerProcess::PathForServer(hold)},
         DownloadStage::InformationFile},
        {"the firmware stalls half-way", {"--stall", "fw.hex"}, DownloadStage::Firmware},
    };
    ServeInfo("V1,0x1234,fw.hex\n");
    Serve("fw.hex", BinaryContent("stalled"));
    // Only the connect time-out stays short; it has no part once the connection stands.
    request_.limits.responseTimeout = request_.limits.stallTime = std::chrono::seconds(3600);
    request_.limits.fileTimeout = std::chrono::seconds(3600);
    const std::optional<std::string> stallsForEver = StalledTransfersNeverEnd();
    for (const auto& c : cases) {
        if (stallsForEver && c.stage == DownloadStage::Firmware) {
            std::cout << "[  SKIPPED ] " << c.why << ": " << *stallsForEver << "\n";
            continue;
        }
        // The file has to exist before the server starts with its path as the --hold option.
        WriteText(hold, "");
        StartServer(c.options);
        std::promise<void> underWay;
        // Progress can be reported several times for one stage, and setting a promise twice
        // throws. Only the download's thread touches this flag, so it needs no lock.
        bool told = false;
        std::promise<job::Result<Download>> ended;
        // Declared after the promises it uses, so when an assertion leaves the loop early the
        // thread is stopped and joined before they are destroyed.
        std::jthread download([&](std::stop_token cancel) {
            const auto progress = [&](const job::Progress& reached) {
                if (reached.stage != static_cast<int>(c.stage) || told) return;
                told = true;
                underWay.set_value();
            };
            job::Context context;
            context.cancel = cancel;
            context.progress = progress;
            ended.set_value(FtpDownload(request_, context));
        });
        // For the information file the server's own marker is awaited, which shows that it is
        // holding the transfer; for the firmware the download's progress report is enough.
        if (c.stage == DownloadStage::InformationFile) {
            ASSERT_TRUE(AppearsAt(hold.string() + ".held")) << c.why;
        } else {
            underWay.get_future().wait();
        }
        // The cancel must meet the intended moment: a firmware file has been started in the second
        // case and does not exist yet in the first.
        ASSERT_TRUE(fs::exists(Local(kFirmwareFileName)) == (c.stage == DownloadStage::Firmware))
            << c.why;

        download.request_stop();
        // Wine's WinINet goes on waiting when its handles are closed: once the server lets the
        // transfer go on, the download still ends as cancelled.
        if (stallsForEver) fs::remove(hold);
        // Waits for the download to end by itself after the cancel; with time-outs of an hour, one
        // that ignored the cancel would hang here.
        const job::Result<Download> result = ended.get_future().get();
        download.join();
        // The hold file and its marker go, so that a later wait cannot be met by an old marker.
        fs::remove(hold);
        fs::remove(hold.string() + ".held");

        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().kind(), job::ErrorKind::Cancelled) << c.why;
        EXPECT_EQ(result.error().what(), "cancelled") << c.why;
        EXPECT_FALSE(LocalExists(kFirmwareFileName)) << c.why;
        EXPECT_FALSE(LocalExists(kInfoFileName)) << c.why;
    }
}

// A failure says what went wrong, within what the download was doing.
TEST_F(FtpDownloadTest, FailureCarriesItsErrorWithContext) {
    const struct {
        const char* why;
        std::string server;  // empty: the test server
        std::optional<std::string> line;
        // The context reads from the outermost step inwards and ends with the error's own words.
        std::string described;
    } cases[] = {
        {"setting not host:port", "127.0.0.1:ftp", std::nullopt,
         "downloading the firmware: reading the firmware server setting: The firmware server "
         "setting TESSEL_FTP_HOST is not \"host\" or \"host:port\": \"127.0.0.1:ftp\""},
        {"no information file", "", std::nullopt,
         "downloading the firmware: reading CORVAN_Tessel_Converter.txt: the firmware "
         "information file CORVAN_Tessel_Converter.txt is missing or empty"},
        {"no firmware field", "", "V1,0x1234\n",
         "downloading the firmware: reading CORVAN_Tessel_Converter.txt: the firmware "
         "information file CORVAN_Tessel_Converter.txt names no firmware file"},
    };
    StartServer();
    for (const auto& c : cases) {
        fs::remove(ServerPath(std::string(kRemoteInfoFolder) + kInfoFileName));
        if (c.line) ServeInfo(*c.line);
        // Set in every round, because an earlier case may have left its own server in the request.
        if (c.server.empty()) {
            SetHost(server_->port());
        } else {
            request_.server = c.server;
        }
        const job::Result<Download> result = Fetch();
        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().Describe(), c.described) << c.why;
    }

    // A refused connection names the server it tried.
    request_.server = "127.0.0.1:" + std::to_string(FreePort());
    const job::Result<Download> refused = Fetch();
    ASSERT_FALSE(refused.ok());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    // what() carries the bare message shown in the box; the steps around it are kept apart in
    // context().
    EXPECT_EQ(refused.error().what(), boxes_.shown[0].text);
    // The list runs from the innermost step outwards, the reverse of the order in which Describe()
    // prints it.
    EXPECT_EQ(
        refused.error().context(),
        (std::vector<std::string>{"connecting to " + request_.server, "downloading the firmware"}));
}

TEST_F(FtpDownloadTest, LocalFilesModeUsesThePreparedFilesWithoutNetwork) {
    // A free port has no listener, so a success below shows that the files alone were used.
    SetHost(FreePort());  // any connection attempt would fail
    request_.localFiles = true;
    // A beta line beside the normal one; with beta not requested, its values must not appear in
    // the result.
    WriteText(Local(kBetaInfoFileName), "V9,0x9999,beta.hex\n");
    WriteText(Local(kFirmwareFileName), "prepared");

    WriteText(Local(kInfoFileName), "V3,0xBEEF,fw.hex\n");
    job::Result<Download> result = Fetch();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->version, "V3");
    EXPECT_EQ(result->checksum, 0xBEEFu);

    fs::remove(Local(kInfoFileName));
    // Has a checksum but no firmware field, so parsing succeeds as far as it goes and the download
    // then fails for want of a name.
    WriteText(Local(kInfoFileName), "V4,0x1234\n");
    result = Fetch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), job::ErrorKind::File) << "the player's own files";
    EXPECT_TRUE(boxes_.shown.empty());

    // In this mode the files belong to the user: neither the earlier success nor the failure may
    // remove or change them, whereas a download from the server clears its information file.
    EXPECT_EQ(ReadFile(Local(kInfoFileName)), "V4,0x1234\n");
    EXPECT_EQ(ReadFile(Local(kBetaInfoFileName)), "V9,0x9999,beta.hex\n");
    EXPECT_EQ(ReadFile(Local(kFirmwareFileName)), "prepared");
}

}  // namespace

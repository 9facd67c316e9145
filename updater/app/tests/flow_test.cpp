// Whole runs of the wizard in the real main window: the download from a local FTP server, the
// virtual converter plugged and unplugged through tessel-sim, and clicks on the wizard button.
// Each test runs as a process of its own (see CMakeLists.txt), since a run's state is the
// process's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "hid/hid.h"
#include "sim/sim_control.h"
#include "updater/app/main_dialog.h"
#include "updater/download/download_thread.h"
#include "updater/isp/tests/device_test_support.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/log.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/tests/gui_test_support.h"
#include "updater/wizard/window.h"
#include "updater/wizard/wizard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or `limit` has passed; says whether it holds.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Helper programs run outside the virtual converter's emulation.
QProcessEnvironment PlainEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LD_PRELOAD");
    environment.remove("UMOCKDEV_DIR");
    return environment;
}

// The test FTP server of the download tests, serving `root`; stopped at the end. Its "PORT n"
// line is read from a file: pipes of this process pass through the emulation's wrappers.
class FtpServer {
public:
    explicit FtpServer(const fs::path& root) {
        const fs::path portFile = root.parent_path() / "ftp-port.txt";
        server_.setProcessEnvironment(PlainEnvironment());
        server_.setStandardOutputFile(QString::fromStdString(portFile.string()));
        server_.start("/usr/bin/python3",
                      {TESSEL_FTP_SERVER_SCRIPT, "--root", QString::fromStdString(root.string())});
        WaitUntil(
            [&] {
                std::ifstream(portFile) >> word_ >> port_;
                return port_ > 0;
            },
            10s);
        if (port_ == 0) ADD_FAILURE() << "the FTP server did not start";
    }
    ~FtpServer() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    int port() const { return port_; }

private:
    QProcess server_;
    std::string word_;
    int port_ = 0;
};

// The demo firmware's files under `root`, and its image bytes.
std::vector<std::uint8_t> MakeFirmware(const fs::path& root) {
    const fs::path image = root / "image.bin";
    QProcess script;
    script.setProcessEnvironment(PlainEnvironment());
    script.start("/usr/bin/python3",
                 {TESSEL_DEMO_FIRMWARE_SCRIPT, QString::fromStdString(root.string()),
                  QString::fromStdString(image.string())});
    script.waitForFinished();
    return ReadBytes(image);
}

bool Exists(const char* file) {
    return fs::exists(file);
}

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        OffscreenApp();
        window_ = std::make_unique<CKTR610BUPGDlg>();
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "needs tessel-sim";
        fs::create_directories("Log");
        for (const char* proxy : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(proxy);
        }
        SetPumpMessagesHook([] { QCoreApplication::processEvents(); });
    }
    void TearDown() override { SetPumpMessagesHook(nullptr); }

    // Serves the demo firmware (or nothing) and opens the window on it.
    void Start(bool serveFirmware = true) {
        const fs::path root = fs::current_path() / "server";
        fs::create_directories(root);
        if (serveFirmware) image_ = MakeFirmware(root);
        server_.emplace(root);
        ASSERT_GT(server_->port(), 0);
        setenv("TESSEL_FTP_HOST", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
        OpenWindow();
    }
    void OpenWindow() {
        window_->OnInitDialog();
        ASSERT_EQ(STATUS_OF_PNG, GUI_SAY_DOWNLOAD);
    }

    void Plug(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    bool StartShown() {
        return WaitUntil([] { return STATUS_OF_PNG == GUI_SAY_PLUG && wizardButton->isVisible(); });
    }
    void Click() {
        ASSERT_TRUE(wizardButton->isVisible()) << "clicked a hidden button";
        wizardButton->click();
    }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(
            QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), &press);
    }
    bool Closed() {
        return WaitUntil([&] { return !window_->isVisible(); }, 3s);
    }

    // The log so far, and how often it holds `text`.
    std::string Log() const {
        LogFlush();
        for (const auto& entry : fs::directory_iterator("Log")) {
            std::ifstream file(entry.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        }
        return {};
    }
    int LogCount(const std::string& text) const {
        const std::string log = Log();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    WorkFolder work_;
    BoxRecorder boxes_;
    std::optional<sim::SimControl> control_;
    std::optional<FtpServer> server_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<CKTR610BUPGDlg> window_;
};

TEST_F(FlowTest, DownloadScreenFirstAndCloseIgnoredUntilTheDownloadIsDone) {
    Start();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->pos(), QPoint(0, 0));
    EXPECT_EQ(window_->windowTitle(), "Tessel");
    EXPECT_EQ(window_->size(), QSize(kClientWidth, kClientHeight));
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
    }
    EXPECT_EQ(Log().rfind("<pre>\r\n", 0), 0u) << "the log file is made first";
    EXPECT_EQ(LogCount("OnPaint(), STATUS_OF_PNG:-7"), 1);

    work_.Write("upg.txt", "left by an earlier run");
    window_->close();  // the close box
    window_->reject();
    Key(Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(Exists("upg.txt"));

    EXPECT_TRUE(WaitUntil([] { return STATUS_OF_PNG == GUI_SAY_PLUG; }));
    EXPECT_TRUE(Exists("tmp.hex"));
    EXPECT_EQ(LogCount("tmpwc: V1.05, FTP_HEX_VER: V1.05"), 1);
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(FlowTest, FailedDownloadShowsTheNetworkFailureAndConfirmEnds) {
    Start(/*serveFirmware=*/false);
    ASSERT_TRUE(WaitUntil([] { return STATUS_OF_PNG == GUI_SAY_FAIL; }));
    EXPECT_EQ(g_failCode, FAIL_NETWORK);
    EXPECT_TRUE(wizardButton->isVisible());
    EXPECT_STREQ(WizardCaption(), "Confirm");
    Click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(window_->result(), QDialog::Rejected);
}

TEST_F(FlowTest, ControllerSeenRepaintsOnceAndTheBootLoaderBringsStart) {
    Start();
    ASSERT_TRUE(WaitUntil([] { return STATUS_OF_PNG == GUI_SAY_PLUG; }));
    Plug("plug mspad");
    ASSERT_TRUE(WaitUntil([] { return g_padSeen == 1; }));
    WaitUntil([] { return false; }, 1500ms);  // five more ticks that see the controller
    EXPECT_EQ(LogCount("OnPaint(), STATUS_OF_PNG:-2"), 2) << "the connect screen, and one repaint";
    EXPECT_FALSE(wizardButton->isVisible());

    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    EXPECT_EQ(g_padSeen, 0);
    EXPECT_EQ(g_probeHold, 1) << "no further look for the boot loader";
    EXPECT_STREQ(WizardCaption(), "START");

    // Enter issues nothing; the close box sends the boot loader back to its application.
    wizardButton->setFocus();
    Key(Qt::Key_Return);
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_PLUG);
    EXPECT_EQ(LogCount("[OnBnClicked"), 0);
    window_->reject();
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(Exists("tmp.hex"));
    EXPECT_TRUE(WaitUntil([] { return OpenDeviceUsb(0x0C12, 0x1CF7) != nullptr; }, 5s))
        << "the converter restarted into its application";
}

TEST_F(FlowTest, UnpluggedBeforeStartFailsAndConfirmGoesBackToConnect) {
    Start();
    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    Plug("unplug");
    Click();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "ERROR (in findUsb)");
    EXPECT_EQ(boxes_.shown[0].text, "VIDPID Uknow");
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_FAIL);
    EXPECT_EQ(g_failCode, 0);
    EXPECT_TRUE(wizardButton->isVisible());

    Click();  // Confirm
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_PLUG);
    EXPECT_FALSE(wizardButton->isVisible());
    Plug("plug ldrom");
    EXPECT_TRUE(StartShown()) << "the look for the boot loader resumed";
}

TEST_F(FlowTest, FailedProgrammingThenConfirmBringsStartBackWithoutReplugging) {
    Start();
    Plug("plug ldrom");
    Plug("badsum 5 10");  // every comparison of the second packet's checksum fails
    ASSERT_TRUE(StartShown());
    Click();
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_FAIL);
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().text, "Checksum error!");
    Click();  // Confirm
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_PLUG);
    EXPECT_TRUE(StartShown());
}

TEST_F(FlowTest, SuccessfulUpdateShowsCompletionAndFinishDeletesTheTemporaryFiles) {
    Start();
    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    // The close box, tried while the image is being sent, is ignored.
    bool triedToClose = false;
    SetPumpMessagesHook([&] {
        if (!triedToClose && STATUS_OF_PNG > 0 && STATUS_OF_PNG < GUI_SAY_COMPLETE) {
            triedToClose = true;
            window_->close();
        }
        QCoreApplication::processEvents();
    });
    Click();
    EXPECT_TRUE(triedToClose);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_COMPLETE);
    ASSERT_TRUE(WaitUntil([] { return wizardButton->isVisible(); }))
        << "the next tick paints the completion screen";
    EXPECT_STREQ(WizardCaption(), "FINISH");
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    EXPECT_TRUE(boxes_.shown.empty());

    // The end of a move of the window brings the button back while the boot loader's handle
    // is held.
    wizardButton->hide();
    window_->move(20, 20);
    EXPECT_TRUE(WaitUntil([] { return wizardButton->isVisible(); }, 2s));

    for (const char* file : TEMP_FILES) work_.Write(fs::path(file).filename(), "x");
    Click();  // FINISH
    EXPECT_TRUE(Closed());
    for (const char* file : TEMP_FILES) EXPECT_FALSE(Exists(file)) << file;
    EXPECT_EQ(LogCount("[updateAcode] Transfered A code, Done !"), 1);
}

// Runs as a copy of this program whose name holds "_MP": local files, no deletions, and
// FINISH starts the program anew.
TEST_F(FlowTest, MpVariantWorksFromLocalFilesAndFinishStartsANewInstance) {
    ASSERT_NE(QCoreApplication::applicationFilePath().indexOf("_MP"), -1);
    image_ = MakeFirmware(fs::current_path());
    fs::rename("vavededir/CORVAN_Tessel_Converter/CORVAN_Tessel_Converter.txt",
               "CORVAN_Tessel_Converter.txt");
    fs::rename("fw_demo.hex", "tmp.hex");
    work_.Write("upg.txt", "kept");
    OpenWindow();
    EXPECT_TRUE(Exists("upg.txt"));
    // The new instance is a script that leaves a mark.
    work_.Write("again_MP.sh", "#!/bin/sh\ntouch started\n");
    fs::permissions("again_MP.sh", fs::perms::owner_all);
    g_programPath = QString::fromStdString((fs::current_path() / "again_MP.sh").string());

    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    EXPECT_STREQ(WizardCaption(), "MPTool");
    Click();
    ASSERT_TRUE(WaitUntil([] { return wizardButton->isVisible(); }));
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    Click();  // FINISH
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(WaitUntil([] { return Exists("started"); }, 5s));
    EXPECT_TRUE(Exists("tmp.hex"));
    EXPECT_TRUE(Exists("upg.txt"));
}

}  // namespace

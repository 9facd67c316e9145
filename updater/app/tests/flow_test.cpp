// Whole runs of the wizard in the real main window: the download from a local FTP server, the
// virtual converter plugged and unplugged through tessel-sim, and clicks on the wizard button.
// Each test runs as a process of its own (see CMakeLists.txt), since a run's state is the
// process's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostic_log/html_log.h"
#include "firmware/download/firmware_store.h"
#include "hid/hid.h"
#include "sim/sim_control.h"
#include "testing/box_recorder.h"
#include "testing/boxes_on_top.h"
#include "testing/demo_firmware.h"
#include "testing/ftp_server.h"
#include "testing/gui_fixtures.h"
#include "testing/work_folder.h"
#include "updater/app/message_box.h"
#include "updater/app/updater_dialog.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace firmware;
using namespace updater;

bool Exists(const char* file) {
    return fs::exists(file);
}

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        OffscreenApp();
        if (testing_desktop::UnderWindowManager()) {
            desktop_.emplace(qEnvironmentVariable("UPDATER_OPENBOX_SCREENS"),
                             QString::fromLatin1(
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        }
        window_ = std::make_unique<UpdaterDialog>(Boxes());
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "needs tessel-sim";
        for (const char* proxy : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(proxy);
        }
        // The firmware store and the working folder of the test's own, never the user's. The
        // test starts in its work folder, where the MP variant stays.
        setenv("XDG_CACHE_HOME", (work_.path() / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (work_.path() / "state").c_str(), 1);
        for (const fs::path& folder : {work_.path(), WorkingFolder()}) {
            fs::create_directories(folder / "Log");
            // Screenshots show the program's own pictures.
            if (qEnvironmentVariableIsSet("UPDATER_SCREENSHOT_DIR")) {
                fs::copy(TESSEL_BUILT_META_DIR, folder / "meta", fs::copy_options::recursive);
            }
        }
    }
    void TearDown() override {
        if (!desktop_) return;
        desktop_->ExpectEachAboveItsWindowAndAnswered(realBoxes_);
    }
    // The boxes are recorded; under a window manager they are also shown, as the program
    // shows them, and answered from the keyboard.
    diagnostic_log::BoxPresenter Boxes() {
        if (!desktop_) return boxes_.presenter();
        return
            [this, record = boxes_.presenter()](const diagnostic_log::MessageBoxRequest& request) {
                record(request);
                ++realBoxes_;
                return ShowQtMessageBox(request, window_.get());
            };
    }
    // Where the window works, but in the MP variant.
    fs::path WorkingFolder() const { return work_.path() / "state" / "tessel"; }
    // Writes `text` as `name` into the current folder: the window's working folder once it is up.
    static void WriteHere(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    // Serves the demo firmware (or nothing) and opens the window on it. `serverOptions` go to
    // the FTP server as they are.
    void Start(bool serveFirmware = true, const std::vector<std::string>& serverOptions = {}) {
        const fs::path root = fs::current_path() / "server";
        fs::create_directories(root);
        if (serveFirmware) image_ = MakeDemoFirmware(root);
        server_.emplace(root, serverOptions);
        ASSERT_GT(server_->port(), 0) << "the FTP server did not start";
        setenv("TESSEL_FTP_HOST", ("127.0.0.1:" + std::to_string(server_->port())).c_str(), 1);
        OpenWindow();
    }
    // No server answers: the download fails at once, possibly before the window is up.
    void StartOffline() {
        setenv("TESSEL_FTP_HOST", "127.0.0.1:1", 1);
        ASSERT_TRUE(window_->OnInitDialog());
    }
    FirmwareStore Store() const {
        return FirmwareStore(FirmwareStoreFolder(work_.path() / "cache"));
    }
    // The demo firmware of `version` in a folder of its own: its information line and HEX file.
    std::pair<std::string, fs::path> DemoFirmware(const std::string& version) {
        const fs::path root = fs::current_path() / ("firmware-" + version);
        fs::create_directories(root);
        image_ = MakeDemoFirmware(root);
        const fs::path info =
            root / "vavededir/CORVAN_Tessel_Converter/CORVAN_Tessel_Converter.txt";
        std::ifstream in(info);
        std::string line;
        std::getline(in, line);
        return {line.replace(0, line.find(','), version) + "\n", root / "fw_demo.hex"};
    }
    // The window as the user sees it, as a PNG for the README when UPDATER_SCREENSHOT_DIR is set.
    void Screenshot(const char* name) {
        const QString folder = qEnvironmentVariable("UPDATER_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        WaitUntil([] { return false; }, 100ms);  // the buttons' paints
        EXPECT_TRUE(window_->grab().save(folder + "/" + name)) << name;
    }
    QPushButton* Stored() { return window_->wizard().storedButton(); }
    QPushButton* Choose() { return window_->wizard().chooseButton(); }

    // The download screen is painted first; the download may be over by the time the window
    // is up.
    void OpenWindow() {
        ASSERT_TRUE(window_->OnInitDialog());
        ASSERT_EQ(LogCount("OnPaint(), STATUS_OF_PNG:-7"), 1);
    }
    WizardState& State() { return window_->wizard().state(); }
    QPushButton* Button() { return window_->wizard().button(); }
    const char* Caption() { return window_->wizard().WizardCaption(); }

    void Plug(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    bool StartShown() {
        return WaitUntil(
            [this] { return State().screen == Screen::Connect && Button()->isVisible(); });
    }
    void Click() {
        ASSERT_TRUE(Button()->isVisible()) << "clicked a hidden button";
        Button()->click();
        // START runs the programming job; the sequence ends when its end has been shown.
        ASSERT_TRUE(WaitUntil([this] { return !JobRuns(); }, 60s));
    }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(
            QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), &press);
    }
    bool JobRuns() { return window_->wizard().jobs().Running(); }
    bool Closed() {
        return WaitUntil([&] { return !window_->isVisible(); }, 3s);
    }

    // The log so far, and how often it holds `text`.
    std::string Log() const {
        window_->log().Flush();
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
    std::optional<testing_desktop::BoxesOnTop> desktop_;
    int realBoxes_ = 0;
    BoxRecorder boxes_;
    std::optional<sim::SimControl> control_;
    std::optional<FtpServerProcess> server_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<UpdaterDialog> window_;
};

// The firmware stalls half-way, so the download is on until the window ends it: the close box
// cancels it, and the program ends as from any other screen, without a firmware file.
TEST_F(FlowTest, DownloadScreenFirstAndTheCloseBoxEndsTheDownload) {
    Start(/*serveFirmware=*/true, {"--stall", "fw_demo.hex"});
    EXPECT_EQ(State().screen, Screen::Download);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->pos(), QPoint(0, 0));
    EXPECT_EQ(window_->windowTitle(), "Tessel");
    EXPECT_EQ(window_->size(), QSize(kClientWidth, kClientHeight));
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
    }
    EXPECT_EQ(Log().rfind("<pre>\r\n", 0), 0u) << "the log file is made first";
    ASSERT_TRUE(WaitUntil([] {
        std::error_code none;
        return fs::file_size("tmp.hex", none) > 0;
    })) << "the firmware is under way";
    WriteHere("upg.txt", "left by an earlier run");

    window_->close();  // the close box
    EXPECT_TRUE(Closed());
    EXPECT_EQ(window_->result(), QDialog::Rejected);
    EXPECT_FALSE(JobRuns()) << "the download has ended";
    EXPECT_FALSE(Exists("tmp.hex"));
    EXPECT_FALSE(Exists("upg.txt"));
    EXPECT_EQ(State().screen, Screen::Download);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(LogCount("FTP_HEX_VER"), 0);
}

// Esc is the close box's command: on the download screen it too ends the program.
TEST_F(FlowTest, EscOnTheDownloadScreenEndsTheProgram) {
    const fs::path hold = work_.path() / "hold-download";
    work_.Write("hold-download", "");
    Start(/*serveFirmware=*/true, {"--hold", hold.string()});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(hold.string() + ".held"); }));
    EXPECT_EQ(State().screen, Screen::Download);

    Key(Qt::Key_Escape);
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(JobRuns()) << "the download has ended";
    fs::remove(hold);
    EXPECT_FALSE(Exists("tmp.hex"));
    EXPECT_TRUE(boxes_.shown.empty());
}

// The download's box about the server is asked of the window's thread, where the job waits for
// it. A close box used while that box is on its way must not wait for the job in turn: the job
// stops waiting, the box is never shown, and the program ends.
TEST_F(FlowTest, CloseBoxWhileTheDownloadsBoxIsOnItsWayEndsTheProgram) {
    StartOffline();
    // The platform's words are logged just before the box is asked for; the window's thread
    // runs nothing meanwhile, so the box cannot have been shown.
    const auto logged = std::chrono::steady_clock::now() + 10s;
    while (LogCount("[FtpDownload][ERROR]") == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), logged) << "the download did not fail";
        std::this_thread::yield();
    }

    window_->close();
    EXPECT_FALSE(JobRuns()) << "the close box waited for the download";
    EXPECT_TRUE(Closed());
    QCoreApplication::processEvents();  // what the job posted before it stopped
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(State().screen, Screen::Download);
}

// Every box of updater is owned by the window, so that a window manager keeps it on top: the
// download's box about a server that cannot be reached too, which tells the player what to do
// while the log keeps the platform's own words.
TEST_F(FlowTest, UnreachableServerIsToldInAPlayersSentenceInABoxOwnedByTheWindow) {
    window_ = std::make_unique<UpdaterDialog>();  // Qt's own boxes
    // The box runs its own loop: a timer inside it looks at the box and presses OK.
    struct Seen {
        QWidget* owner = nullptr;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Screen screen = Screen::Failure;
        int logged = 0;
    };
    std::optional<Seen> seen;
    QTimer looker;
    QObject::connect(&looker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || seen) return;
        seen =
            Seen{box->parentWidget(), box->windowTitle(),
                 box->text(),         box->icon(),
                 State().screen,      LogCount("[FtpDownload][ERROR] connecting to 127.0.0.1:1: ")};
        Screenshot("wizard-server-unreachable.png");
        box->button(QMessageBox::Ok)->click();
    });
    looker.start(20);
    StartOffline();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->owner, window_.get());
    EXPECT_EQ(seen->title, "Error");
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_EQ(seen->text,
              "The firmware server (127.0.0.1:1) cannot be reached. Check this computer's "
              "connection to the Internet, then try again.");
    EXPECT_EQ(seen->screen, Screen::Download) << "told before the failure screen";
    EXPECT_EQ(seen->logged, 1) << "the platform's own words are in the log";
    EXPECT_EQ(LogCount("cannot be reached"), 0);
    EXPECT_EQ(State().failCode, FAIL_NETWORK);
}

TEST_F(FlowTest, FailedDownloadShowsTheNetworkFailureAndConfirmEnds) {
    Start(/*serveFirmware=*/false);
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    EXPECT_EQ(State().failCode, FAIL_NETWORK);
    EXPECT_TRUE(Button()->isVisible());
    EXPECT_STREQ(Caption(), "Confirm");
    Click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(window_->result(), QDialog::Rejected);
}

TEST_F(FlowTest, ControllerSeenRepaintsOnceAndTheBootLoaderBringsStart) {
    Start();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Connect; }));
    Plug("plug mspad");
    ASSERT_TRUE(WaitUntil([this] { return State().padSeen; }));
    EXPECT_EQ(LogCount("OnPaint(), STATUS_OF_PNG:-2"), 2) << "the connect screen, and one repaint";
    for (int tick = 0; tick < 5; ++tick) window_->wizard().OnTimer();  // that see the controller
    EXPECT_EQ(LogCount("OnPaint(), STATUS_OF_PNG:-2"), 2) << "no repaint after the first";
    EXPECT_FALSE(Button()->isVisible());

    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    EXPECT_FALSE(State().padSeen);
    EXPECT_TRUE(State().bootLoaderFound) << "no further look for the boot loader";
    EXPECT_STREQ(Caption(), "START");

    // The close box sends the boot loader back to its application.
    window_->reject();
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(Exists("tmp.hex"));
    EXPECT_TRUE(WaitUntil(
        [] {
            const std::vector<hid::HidInterface> present = hid::ListHidInterfaces();
            return std::ranges::any_of(
                present, [](const hid::HidInterface& i) { return i.id == hid::X1_UPGB_VIDPID; });
        },
        5s))
        << "the converter restarted into its application";
}

// Enter and Space press the one button the window shows, wherever the focus is, and never a
// hidden service command: nothing while no button is shown, START, then FINISH.
TEST_F(FlowTest, EnterAndSpacePressTheShownButton) {
    Start();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Connect; }));
    window_->setFocus();
    Key(Qt::Key_Return);
    Key(Qt::Key_Space);
    EXPECT_EQ(State().screen, Screen::Connect) << "no button is shown yet";
    EXPECT_FALSE(JobRuns());

    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    EXPECT_FALSE(Button()->hasFocus());
    Key(Qt::Key_Space);  // START
    EXPECT_EQ(State().screen, Screen::Update);
    ASSERT_TRUE(WaitUntil([this] { return !JobRuns(); }, 60s));
    ASSERT_TRUE(WaitUntil([this] { return Button()->isVisible(); }));
    EXPECT_STREQ(Caption(), "FINISH");
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    Key(Qt::Key_Enter);  // FINISH, from the keypad
    EXPECT_TRUE(Closed());
    EXPECT_EQ(LogCount("[OnBnClicked"), 0);
    EXPECT_TRUE(boxes_.shown.empty());
}

// A hidden service command runs on a worker: the window stays live while it waits for the
// converter, looks at the converter no more until it has ended, and the close box ends its wait
// and then the program, sending the boot loader back to its application after the command.
TEST_F(FlowTest, ServiceCommandWaitsOffTheWindowThreadAndTheCloseBoxEndsIt) {
    Start();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Connect; }));
    QPushButton* runApRom = nullptr;
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->text() == "X1 (RunApRom") runApRom = button;
    }
    ASSERT_NE(runApRom, nullptr);
    runApRom->click();  // no boot loader: it waits up to 30 s for the application to appear
    ASSERT_TRUE(JobRuns());
    ASSERT_TRUE(WaitUntil([this] { return LogCount("RunApRom() Sended") == 1; }));

    Plug("plug ldrom");
    ASSERT_TRUE(WaitUntil([] {
        return std::ranges::any_of(hid::ListHidInterfaces(), [](const hid::HidInterface& i) {
            return i.id == hid::VIDPID_LDROM;
        });
    }));
    for (int tick = 0; tick < 5; ++tick) window_->wizard().OnTimer();
    EXPECT_FALSE(State().bootLoaderFound) << "no look for the boot loader while the command runs";
    EXPECT_EQ(LogCount("OpenDeviceUsb( 0416, 3f00) Success"), 0);
    EXPECT_TRUE(JobRuns());

    window_->reject();
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(JobRuns());
    const std::string log = Log();
    const auto gaveUp =
        log.find("[OnBnClickedX1RunApRom][ERROR] closing, no longer waiting for: X1_UPGB_VIDPID");
    const auto restart = log.find("OpenDeviceUsb( 0416, 3f00) Success");
    ASSERT_NE(gaveUp, std::string::npos) << log;
    ASSERT_NE(restart, std::string::npos) << "the exit sends the boot loader back";
    EXPECT_LT(gaveUp, restart);
    EXPECT_TRUE(boxes_.shown.empty());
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
    EXPECT_EQ(State().screen, Screen::Failure);
    EXPECT_EQ(State().failCode, 0);
    EXPECT_TRUE(Button()->isVisible());

    Click();  // Confirm
    EXPECT_EQ(State().screen, Screen::Connect);
    EXPECT_FALSE(Button()->isVisible());
    Plug("plug ldrom");
    EXPECT_TRUE(StartShown()) << "the look for the boot loader resumed";
}

TEST_F(FlowTest, FailedProgrammingThenConfirmBringsStartBackWithoutReplugging) {
    Start();
    Plug("plug ldrom");
    Plug("badsum 5 10");  // every comparison of the second packet's checksum fails
    ASSERT_TRUE(StartShown());
    Click();
    EXPECT_EQ(State().screen, Screen::Failure);
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().text, "Checksum error!");
    Click();  // Confirm
    EXPECT_EQ(State().screen, Screen::Connect);
    EXPECT_TRUE(StartShown());

    // The close box leaves the converter in its boot loader, never starting the image that
    // failed, and the log says so.
    window_->reject();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(LogCount("[ExitWizard] The converter stays in its boot loader"), 1);
    EXPECT_EQ(LogCount("[RunApRom]"), 0);
    EXPECT_TRUE(std::ranges::any_of(hid::ListHidInterfaces(), [](const hid::HidInterface& i) {
        return i.id == hid::VIDPID_LDROM;
    }));
}

// Started in a folder that holds files of the player's named like updater's temporary files,
// updater works in a folder of its own and ends with those files as they were; where it has no
// folder of its own, it says so and ends without touching any file.
TEST_F(FlowTest, PlayersFilesWhereItStartsStayAsTheyWere) {
    std::vector<std::pair<fs::path, std::string>> players;
    for (const char* file : TEMP_FILES) {
        const fs::path name = fs::path(file).filename();
        players.emplace_back(fs::absolute(name), "the player's own " + name.string() + "\n");
        WriteHere(name.string(), players.back().second);
    }
    auto unchanged = [&] {
        return std::ranges::all_of(players, [](const auto& file) {
            std::ifstream in(file.first, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {}) == file.second;
        });
    };

    WriteHere("not-a-folder", "");
    setenv("XDG_STATE_HOME", (work_.path() / "not-a-folder").c_str(), 1);
    EXPECT_FALSE(window_->OnInitDialog());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "ERROR");
    EXPECT_NE(boxes_.shown[0].text.find("not-a-folder/tessel"), std::string::npos)
        << boxes_.shown[0].text;
    EXPECT_EQ(fs::current_path(), work_.path());
    EXPECT_TRUE(unchanged());

    // The server cannot be reached: the failure screen, and "Confirm" ends the program.
    window_ = std::make_unique<UpdaterDialog>(Boxes());
    setenv("XDG_STATE_HOME", (work_.path() / "state").c_str(), 1);
    StartOffline();
    EXPECT_EQ(fs::current_path(), WorkingFolder());
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    for (const char* file : TEMP_FILES) WriteHere(fs::path(file).filename().string(), "updater's");
    Click();  // Confirm
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(unchanged());
    for (const char* file : TEMP_FILES) EXPECT_FALSE(Exists(file)) << file;
    EXPECT_GT(LogCount("OnPaint(), STATUS_OF_PNG:-1"), 0) << "the log is in the working folder";
    EXPECT_TRUE(fs::is_empty(work_.path() / "Log"));
}

// A firmware that the store cannot keep is logged, and the update goes on.
TEST_F(FlowTest, FirmwareTheStoreCannotKeepIsLogged) {
    WriteText(work_.path() / "cache" / "tessel" / "firmware", "not a folder");
    Start();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Connect; }));
    EXPECT_EQ(
        LogCount("[FirmwareStore][ERROR] The firmware store " +
                 (work_.path() / "cache" / "tessel" / "firmware").string() + " is not a folder."),
        1);
    EXPECT_TRUE(Exists("tmp.hex"));
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(FlowTest, SuccessfulUpdateShowsCompletionAndFinishDeletesTheTemporaryFiles) {
    Start();
    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    // The close box, tried while the image is being sent, is ignored.
    bool triedToClose = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!triedToClose && State().screen == Screen::Update && State().progressStep > 0) {
            triedToClose = true;
            window_->close();
        }
    });
    closer.start(0);
    Click();
    closer.stop();
    EXPECT_TRUE(triedToClose);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(State().screen, Screen::Complete);
    ASSERT_TRUE(WaitUntil([this] { return Button()->isVisible(); }))
        << "the next tick paints the completion screen";
    EXPECT_STREQ(Caption(), "FINISH");
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    EXPECT_TRUE(boxes_.shown.empty());
    // The download was kept in the firmware store, with the checksum the converter reported.
    const StoreListing stored = Store().List();
    ASSERT_EQ(stored.entries.size(), 1u);
    EXPECT_EQ(stored.entries[0].firmware.info.version, State().FTP_HEX_VER);
    EXPECT_EQ(stored.entries[0].firmware.info.checksum, State().CKSUM_FROMFTP);

    // The end of a move of the window brings the button back while the boot loader's handle
    // is held.
    Button()->hide();
    window_->move(20, 20);
    EXPECT_TRUE(WaitUntil([this] { return Button()->isVisible(); }, 2s));

    for (const char* file : TEMP_FILES) WriteHere(fs::path(file).filename().string(), "x");
    Click();  // FINISH
    EXPECT_TRUE(Closed());
    for (const char* file : TEMP_FILES) EXPECT_FALSE(Exists(file)) << file;
    EXPECT_EQ(LogCount("[updateAcode] Transfered A code, Done !"), 1);
}

// Runs as a copy of this program whose name holds "_MP": local files, no deletions, and
// FINISH starts the program anew.
TEST_F(FlowTest, MpVariantWorksFromLocalFilesAndFinishStartsANewInstance) {
    ASSERT_NE(QCoreApplication::applicationFilePath().indexOf("_MP"), -1);
    image_ = MakeDemoFirmware(fs::current_path());
    fs::rename("vavededir/CORVAN_Tessel_Converter/CORVAN_Tessel_Converter.txt",
               "CORVAN_Tessel_Converter.txt");
    fs::rename("fw_demo.hex", "tmp.hex");
    work_.Write("upg.txt", "kept");
    OpenWindow();
    EXPECT_TRUE(Exists("upg.txt"));
    // The new instance is a script that leaves a mark.
    work_.Write("again_MP.sh", "#!/bin/sh\ntouch started\n");
    fs::permissions("again_MP.sh", fs::perms::owner_all);
    window_->wizard().setProgramPath(
        QString::fromStdString((fs::current_path() / "again_MP.sh").string()));

    Plug("plug ldrom");
    ASSERT_TRUE(StartShown());
    EXPECT_STREQ(Caption(), "MPTool");
    Click();
    ASSERT_TRUE(WaitUntil([this] { return Button()->isVisible(); }));
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    Click();  // FINISH
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(WaitUntil([] { return Exists("started"); }, 5s));
    EXPECT_TRUE(Exists("tmp.hex"));
    EXPECT_TRUE(Exists("upg.txt"));
    EXPECT_TRUE(Store().List().entries.empty()) << "local files are no download";
}

// With no server, a converter left in its boot loader is brought back from the store in one
// path of clicks: "Use V1.05 (downloaded ...)", START, FINISH.
TEST_F(FlowTest, StoredFirmwareUpdatesWithoutTheServer) {
    const auto [olderLine, olderHex] = DemoFirmware("V1.04");
    ASSERT_EQ(Store().Add(olderLine, olderHex, std::chrono::system_clock::now() - 48h),
              std::nullopt);
    const auto [line, hex] = DemoFirmware("V1.05");  // the image the converter must get
    const auto downloaded = std::chrono::system_clock::now() - 24h;
    ASSERT_EQ(Store().Add(line, hex, downloaded), std::nullopt);
    Plug("plug ldrom");
    StartOffline();

    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    EXPECT_EQ(State().failCode, FAIL_NETWORK);
    ASSERT_EQ(boxes_.shown.size(), 1u) << "the server that cannot be reached";
    EXPECT_TRUE(Button()->isVisible());
    ASSERT_TRUE(Stored()->isVisible());
    EXPECT_TRUE(Choose()->isVisible());
    EXPECT_EQ(window_->wizard().StoredCaption(),
              QString::fromStdString("Use V1.05\ndownloaded " + LocalDate(downloaded)));
    Screenshot("wizard-offline.png");

    Stored()->click();
    EXPECT_EQ(State().screen, Screen::Connect);
    EXPECT_EQ(State().failCode, 0);
    EXPECT_EQ(State().FTP_HEX_VER, "V1.05");
    EXPECT_FALSE(Stored()->isVisible());
    EXPECT_FALSE(Choose()->isVisible());
    EXPECT_EQ(LogCount("tmpwc: V1.05, FTP_HEX_VER: V1.05"), 1);
    ASSERT_TRUE(StartShown()) << "the converter still sits in its boot loader";
    Screenshot("wizard-offline-connect.png");

    Click();  // START
    ASSERT_TRUE(WaitUntil([this] { return Button()->isVisible(); }));
    EXPECT_STREQ(Caption(), "FINISH");
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_);
    EXPECT_EQ(LogCount("[updateAcode] Transfered A code, Done !"), 1);
    Screenshot("wizard-offline-complete.png");
    Click();  // FINISH
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Store().List().entries.size(), 2u) << "the store is left as it was";
    EXPECT_EQ(boxes_.shown.size(), 1u);
}

// "Choose a firmware file...": a bare HEX and a firmware outside the chosen folder are refused
// with the reason; an information file is taken, and the converter's whole-image checksum is
// checked against its line.
TEST_F(FlowTest, ChosenInformationFileIsCheckedAndItsChecksumHolds) {
    const auto [line, hex] = DemoFirmware("V2.00");
    // A folder name that HTML would read as markup.
    const fs::path chosen = work_.path() / "chosen <b>";
    fs::create_directories(chosen);
    fs::copy_file(hex, chosen / "fw_demo.hex");
    // The checksum is one off: the image is sent whole, and the final check must fail.
    FirmwareInfo served;
    ASSERT_EQ(CheckInfoLine(line, served), std::nullopt);
    const std::uint32_t wrongSum = served.checksum ^ 1;
    work_.Write("chosen <b>/info.txt",
                QString::asprintf("V2.00,0x%04X,fw_demo.hex\n", wrongSum).toStdString());
    work_.Write("chosen <b>/outside.txt", "V2.00,0x1234,../fw_demo.hex\n");
    std::vector<std::optional<fs::path>> answers = {
        std::nullopt,  // cancelled
        chosen / "fw_demo.hex",
        chosen / "outside.txt",
        chosen / "info.txt",
    };
    std::size_t asked = 0;
    Plug("plug ldrom");
    StartOffline();
    window_->wizard().SetFirmwareChooser([&] { return answers.at(asked++); });
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    EXPECT_FALSE(Stored()->isVisible()) << "the store is empty";
    ASSERT_TRUE(Choose()->isVisible());
    boxes_.shown.clear();

    const char* refusals[] = {nullptr, "is a firmware image", "must lie beside"};
    for (const char* refusal : refusals) {
        Choose()->click();
        EXPECT_EQ(State().screen, Screen::Failure);
        EXPECT_TRUE(Choose()->isVisible());
        if (refusal == nullptr) {
            EXPECT_TRUE(boxes_.shown.empty());
            continue;
        }
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].caption, "NOTICE (firmware file)");
        EXPECT_NE(boxes_.shown[0].text.find(refusal), std::string::npos) << boxes_.shown[0].text;
        boxes_.shown.clear();
    }

    Choose()->click();
    EXPECT_EQ(State().screen, Screen::Connect);
    EXPECT_EQ(State().CKSUM_FROMFTP, wrongSum);
    EXPECT_EQ(State().FTP_HEX_VER, "V2.00");
    ASSERT_TRUE(StartShown());
    Click();  // START
    EXPECT_EQ(ReadBytes(TESSEL_FLOW_IMAGE_OUT), image_) << "the chosen firmware was sent";
    EXPECT_EQ(State().screen, Screen::Failure);
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().text, "Final checksum error!");
    EXPECT_EQ(State().failCode, 0);
    EXPECT_FALSE(Choose()->isVisible()) << "offered only after a failed download";
    Click();  // Confirm: back to the connect screen, as after any failed programming
    EXPECT_EQ(State().screen, Screen::Connect);
    EXPECT_TRUE(StartShown());
    EXPECT_EQ(asked, answers.size());

    // A firmware spoilt after it was chosen is read anew at START and refused; the log shows
    // the folder's name as text.
    work_.Write("chosen <b>/fw_demo.hex", ":02000000AZ1100\n");
    boxes_.shown.clear();
    Click();  // START
    EXPECT_EQ(State().screen, Screen::Failure);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_NE(boxes_.shown[0].text.find("fw_demo.hex line 1: a data byte"), std::string::npos)
        << boxes_.shown[0].text;
    EXPECT_EQ(LogCount("chosen &lt;b>/fw_demo.hex line 1"), 1);
}

// "Choose a firmware file..." starts in the player's downloads folder, or the home folder where
// there is none, and within a run comes back where the player went last, cancelled or not.
TEST_F(FlowTest, ChooserStartsInTheDownloadsFolderAndComesBackWhereThePlayerWent) {
    const fs::path home = work_.path() / "home";
    const fs::path elsewhere = work_.path() / "elsewhere";
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work_.path() / "config").c_str(), 1);  // no user-dirs.dirs
    const auto folder = [](const fs::path& path) {
        return QDir(QString::fromStdString(path.string())).absolutePath();
    };
    EXPECT_EQ(window_->firmwareFileDialog().StartFolder(), folder(home)) << "no Downloads yet";
    fs::create_directories(home / "Downloads");
    EXPECT_EQ(window_->firmwareFileDialog().StartFolder(), folder(home / "Downloads"));

    StartOffline();
    ASSERT_TRUE(WaitUntil([this] { return State().screen == Screen::Failure; }));
    // The dialog runs its own loop: a timer inside it notes where it opened, goes where the
    // player would, and cancels or takes the file.
    std::vector<QString> opened;
    std::optional<fs::path> take;
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (!dialog->property("opened").toBool()) {
            dialog->setProperty("opened", true);
            opened.push_back(dialog->directory().absolutePath());
            dialog->setDirectory(QString::fromStdString(elsewhere.string()));
            return;
        }
        if (take) {
            // Typed, as a player may: the dialog's list of the folder may still be loading.
            dialog->findChild<QLineEdit*>("fileNameEdit")
                ->setText(QString::fromStdString(take->string()));
            static_cast<QDialog*>(dialog)->accept();  // what its Open button does
        } else {
            dialog->reject();
        }
    });
    player.start(20);
    Choose()->click();
    EXPECT_EQ(State().screen, Screen::Failure) << "cancelled";
    // A file the dialog's filter shows, which is no information line.
    work_.Write("elsewhere/notes.txt", "not a firmware\n");
    take = elsewhere / "notes.txt";
    Choose()->click();
    ASSERT_EQ(boxes_.shown.size(), 2u) << "the server, then the file that is no information file";
    EXPECT_EQ(boxes_.shown[1].caption, "NOTICE (firmware file)");
    EXPECT_EQ(opened, (std::vector<QString>{folder(home / "Downloads"), folder(elsewhere)}));
    EXPECT_EQ(window_->firmwareFileDialog().StartFolder(), folder(elsewhere));
}

}  // namespace

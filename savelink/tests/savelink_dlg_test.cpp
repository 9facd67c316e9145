// The Savelink window against the virtual converter (real hidapi, libudev and Qt widgets on
// the offscreen platform). Message boxes and file dialogs are answered by a recorder.
#include "savelink/savelink_dlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <set>

#include "card/card_file.h"
#include "hid/access_check.h"
#include "savelink/card_panel.h"
#include "savelink/card_panel_presenter.h"
#include "savelink/save_list.h"
#include "sim/sim_control.h"
#include "testing/boxes_on_top.h"
#include "testing/card_builder.h"
#include "testing/file_size_limit_linux.h"
#include "testing/no_pauses.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace savelink;
using card::kBlockBytes;
using card::kCardBlocks;
using card::kCardBytes;

class RecordingPresenter final : public SavelinkPresenter, public CardPanelPresenter {
public:
    // Under a window manager the boxes are real ones, answered from the keyboard: each ends
    // before the test goes on.
    void ShowMessage(const Message& message) override {
        messages.push_back(message);
        if (!desktop) return;
        ++realBoxes;
        realBoxesShown.ShowMessage(message);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !desktop->Waiting(); }, 20000));
    }
    bool Ask(QWidget* owner, const QString& text) override {
        questions.push_back(text);
        if (whenAsked) whenAsked();
        bool answer = true;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (!desktop) return answer;
        ++realBoxes;
        // No is the box's default: Escape answers it, "y" is Yes's key.
        desktop->AnswerNextWith(answer ? QStringLiteral("y") : QStringLiteral("Escape"));
        const bool given = realBoxesShown.Ask(owner, text);
        EXPECT_EQ(given, answer) << text.toStdString();
        return given;
    }
    std::optional<QString> ChooseSaveFile(QWidget*) override {
        ++dialogs;
        return answer;
    }
    std::optional<QString> ChooseOpenFile(QWidget*) override {
        ++dialogs;
        return answer;
    }

    std::optional<QString> ChooseCardFile(QWidget*, const QString&) override {
        ++dialogs;
        return answer;
    }
    QStringList ChooseExportFiles(QWidget*, const QString&, const QStringList& names) override {
        ++dialogs;
        exportNames = names;
        return exportFiles;
    }
    QStringList ChooseSaveFiles(QWidget*, const QString&) override {
        ++dialogs;
        return importFiles;
    }
    Replace AskReplaceFiles(QWidget*, const QStringList& files) override {
        replaceQuestions.push_back(files);
        return replaceAnswer;
    }

    std::optional<QString> answer;  // the file the user picks; none: cancel
    int dialogs = 0;
    std::vector<Message> messages;
    QStringList exportNames;
    QStringList exportFiles;          // where the user exports to; empty: cancel
    QStringList importFiles;          // the saves the user imports; empty: cancel
    std::deque<bool> answers;         // to the questions, in turn; Yes once they run out
    std::function<void()> whenAsked;  // what else happens while a question is open
    std::vector<QString> questions;
    Replace replaceAnswer = Replace::All;  // about several files an export would replace
    std::vector<QStringList> replaceQuestions;
    testing_desktop::BoxesOnTop* desktop = nullptr;  // set: real boxes, answered by it
    QtPresenter realBoxesShown{QCoreApplication::applicationDirPath()};
    int realBoxes = 0;
};

std::vector<std::uint8_t> WordReversed(std::vector<std::uint8_t> bytes) {
    card::Reorder(card::FileOrder::WordReversed, bytes);
    return bytes;
}

// Every box belongs to the window, so that a window manager keeps it on top. The end of a read
// leaves the window usable beside it, with the error icon and the platform's caption for an
// error; the window's own messages carry the program's name and block it until closed.
struct Expected {
    const char* text;
    std::optional<QString> caption;
    SavelinkPresenter::Icon icon;
    bool modal;
};
const QString kProgram = QStringLiteral("Savelink");
const Expected kReadFinished{"Finish", QStringLiteral("OK"), SavelinkPresenter::Icon::None, false};
const Expected kWriteFinished{"Finish", kProgram, SavelinkPresenter::Icon::None, true};
const Expected kWriteError{"Write Error", kProgram, SavelinkPresenter::Icon::None, true};
const Expected kReadError{"VMU Read Error", std::nullopt, SavelinkPresenter::Icon::Error, false};
// A transfer whose converter was unplugged: the read's or the write's box, with a line that says
// so.
const Expected kReadDisconnected{"VMU Read Error\nThe converter was disconnected.", std::nullopt,
                                 SavelinkPresenter::Icon::Error, false};
const Expected kWriteDisconnected{"Write Error\nThe converter was disconnected.", kProgram,
                                  SavelinkPresenter::Icon::None, true};
const Expected kChecksumError{"Check Sum Error", std::nullopt, SavelinkPresenter::Icon::Error,
                              false};

// `light` made dark: light text on dark grounds, as a dark desktop theme gives.
QPalette DarkPalette(QPalette dark) {
    for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor(0x20, 0x20, 0x20)},
                                       {QPalette::Base, QColor(0x2A, 0x2A, 0x2A)},
                                       {QPalette::Button, QColor(0x35, 0x35, 0x35)},
                                       {QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE)},
                                       {QPalette::Text, QColor(0xEE, 0xEE, 0xEE)},
                                       {QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE)}}) {
        dark.setColor(role, colour);
    }
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(0x7F, 0x7F, 0x7F));
    }
    return dark;
}

class SavelinkWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings and backups of the tests' own, never the user's.
        const fs::path home =
            fs::temp_directory_path() / ("savelink_window_home_" + std::to_string(getpid()));
        fs::create_directories(home);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
        backups_ = home / "data" / "tessel" / "backups";
        static int argc = 1;
        static char name[] = "Savelink";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit, the xcb platform's clean-up would run after what it uses.
        static QApplication* app = new QApplication(argc, argv);
        Q_UNUSED(app);
    }

    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        Send("unplug");
        Send("clear");
        dir_ = fs::temp_directory_path() / ("savelink_window_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        cardPath_ = dir_ / "card-image";
        fs::remove_all(backups_);
        QSettings(kSettingsOrganization, kSettingsApplication).clear();
        card_ = cardtest::RandomBytes(11);
        WriteBytes(cardPath_, card_);
        Send("card " + cardPath_.string());
        if (testing_desktop::UnderWindowManager()) {
            desktop_.emplace(qEnvironmentVariable("SAVELINK_OPENBOX_SCREENS"),
                             QString::fromLatin1(
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()));
            presenter_.desktop = &*desktop_;
        }
    }

    void TearDown() override {
        if (desktop_) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !desktop_->Waiting(); }, 20000));
            desktop_->ExpectEachAboveItsWindowAndAnswered(presenter_.realBoxes);
        }
        dialog_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }

    // The timer after which the window looks again at a refused converter.
    QTimer* AccessSettleTimer() const {
        return dialog_->findChild<QTimer*>(QString::fromLatin1(kAccessSettleTimerName));
    }
    // Lets that look happen now, whatever the timer was set to, and waits until it is over.
    void LookAgainAtRefusal() {
        QTimer* timer = AccessSettleTimer();
        int looks = 0;
        const QMetaObject::Connection counted =
            QObject::connect(timer, &QTimer::timeout, [&looks] { ++looks; });
        timer->start(0);
        EXPECT_TRUE(QTest::qWaitFor([&looks] { return looks > 0; }, 5000));
        QObject::disconnect(counted);
    }

    void Open() {
        dialog_ = std::make_unique<CSavelinkDlg>(presenter_, presenter_, nullptr, clock_);
        QObject::connect(dialog_.get(), &CSavelinkDlg::deviceChangeHandled,
                         [this] { ++deviceChanges_; });
        QObject::connect(dialog_.get(), &CSavelinkDlg::transferEnded,
                         [this] { ++transfersEnded_; });
        QObject::connect(Progress(), &QProgressBar::valueChanged,
                         [this](int value) { progressValues_.push_back(value); });
        QObject::connect(Panel(), &CardPanel::updated, [this] { ++panelUpdates_; });
        dialog_->show();
    }

    QPushButton* Button(const char* name) const { return dialog_->findChild<QPushButton*>(name); }
    QProgressBar* Progress() const { return dialog_->findChild<QProgressBar*>(kProgressBarName); }

    // The window's visible state, by the three states it may be in.
    std::string State() const {
        const bool text = dialog_->findChild<QLabel*>(kInstructionName)->isVisible();
        const bool save = Button(kSaveButtonName)->isVisible();
        const bool load = Button(kLoadButtonName)->isVisible();
        const bool enabled =
            Button(kSaveButtonName)->isEnabled() && Button(kLoadButtonName)->isEnabled();
        const bool disabled =
            !Button(kSaveButtonName)->isEnabled() && !Button(kLoadButtonName)->isEnabled();
        const bool bar = Progress()->isVisible();
        if (text && !save && !load && !bar) return "no converter";
        if (!text && save && load && enabled && !bar) return "idle";
        if (!text && save && load && disabled && bar) return "transfer";
        return "mixed";
    }

    bool WaitForState(const std::string& state, int ms = 5000) {
        return QTest::qWaitFor([&] { return State() == state; }, ms);
    }

    // Sends a control line that plugs or unplugs, and waits until the window has handled the
    // device change it causes.
    void Change(const std::string& line) {
        const int before = deviceChanges_;
        Send(line);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deviceChanges_ > before; }, 5000)) << line;
    }

    void PlugConverter() {
        Change("plug vmu");
        ASSERT_EQ(State(), "idle");
    }

    // Runs "Save to PC" into `chosen` and waits for its message.
    void SaveTo(const fs::path& chosen) {
        presenter_.answer = QString::fromStdString(chosen.string());
        const std::size_t before = presenter_.messages.size();
        Button(kSaveButtonName)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter_.messages.size() > before; }, 30000));
    }

    // Runs "Load from PC" from `chosen` and waits until its job has ended and the window shows
    // its outcome.
    void LoadFrom(const fs::path& chosen) {
        presenter_.answer = QString::fromStdString(chosen.string());
        const int before = transfersEnded_;
        Button(kLoadButtonName)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfersEnded_ > before; }, 60000));
    }

    void SetBackup(bool on) {
        QCheckBox* box = dialog_->findChild<QCheckBox*>(kBackupBoxName);
        if (box->isChecked() != on) box->click();
    }

    std::vector<fs::path> BackupFiles() const {
        std::vector<fs::path> files;
        if (!fs::exists(backups_)) return files;
        for (const auto& entry : fs::directory_iterator(backups_)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // `kept`: the file that keeps what a failed read got, which the message names.
    void ExpectLastMessage(const Expected& expected, const fs::path& kept = {}) {
        ASSERT_FALSE(presenter_.messages.empty());
        const auto& message = presenter_.messages.back();
        EXPECT_EQ(
            message.text.toStdString(),
            expected.text + (kept.empty() ? "" : "\nWhat was read is kept in " + kept.string()));
        EXPECT_EQ(message.caption, expected.caption) << expected.text;
        EXPECT_EQ(message.icon, expected.icon) << expected.text;
        EXPECT_EQ(message.owner, dialog_.get()) << expected.text;
        EXPECT_EQ(message.modal, expected.modal) << expected.text;
    }

    std::set<std::string> FileNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    void Screenshot(const char* name) {
        const QString folder = qEnvironmentVariable("SAVELINK_SCREENSHOT_DIR");
        if (!folder.isEmpty()) dialog_->grab().save(folder + "/savelink-" + name + ".png");
    }

    CardPanel* Panel() const { return dialog_->findChild<CardPanel*>(kCardPanelName); }
    QTreeWidget* Saves() const { return dialog_->findChild<QTreeWidget*>(kCardListName); }
    QString PanelText(const char* name) const { return dialog_->findChild<QLabel*>(name)->text(); }
    QPushButton* PanelButton(const char* name) const {
        return dialog_->findChild<QPushButton*>(name);
    }

    // Runs `action` and waits until the card panel has shown its outcome.
    template <typename Action>
    void AndWaitForPanel(Action action) {
        const int before = panelUpdates_;
        action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelUpdates_ > before; }, 10000));
    }

    // The rows of the panel's list: description, name, blocks, date.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int row = 0; row < Saves()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = Saves()->topLevelItem(row);
            rows.push_back(QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}
                               .join(QStringLiteral(" | "))
                               .toStdString());
        }
        return rows;
    }

    void SelectRow(int row) {
        Saves()->clearSelection();
        Saves()->topLevelItem(row)->setSelected(true);
    }

    static fs::path backups_;
    std::optional<sim::SimControl> control_;
    int panelUpdates_ = 0;
    fs::path dir_;
    fs::path cardPath_;
    std::vector<std::uint8_t> card_;
    std::optional<testing_desktop::BoxesOnTop> desktop_;
    RecordingPresenter presenter_;
    NoPauses clock_;  // the access notice's settle time
    std::unique_ptr<CSavelinkDlg> dialog_;
    int deviceChanges_ = 0;
    int transfersEnded_ = 0;
    std::vector<int> progressValues_;
};

fs::path SavelinkWindowTest::backups_;

TEST_F(SavelinkWindowTest, ControlsFollowTheConverterOnly) {
    Open();
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Corvan Dreamcast VMU Save/Load Tool");
    EXPECT_EQ(State(), "no converter");
    Screenshot("no-converter");

    PlugConverter();
    Screenshot("idle");
    // Another HID device coming and going changes nothing.
    Change("add p3p4");
    EXPECT_EQ(State(), "idle");
    Change("unplug p3p4");
    EXPECT_EQ(State(), "idle");

    Change("unplug");
    EXPECT_EQ(State(), "no converter");
    // Another device arriving while no converter is there changes nothing either.
    Change("add p3p4");
    EXPECT_EQ(State(), "no converter");

    // A window opened with the converter present starts idle.
    Send("plug vmu");
    dialog_.reset();
    Open();
    EXPECT_EQ(State(), "idle");
}

// On a system without the converter's udev rule ("deny-open"), the user is told once which rule
// grants access; once granted, the converter is used as before.
TEST_F(SavelinkWindowTest, DeniedConverterIsToldOnceWithTheRuleThatGrantsAccess) {
    Open();
    Send("deny-open");
    Change("plug vmu");
    EXPECT_EQ(State(), "no converter");
    const std::vector<hid::HidInterface> denied =
        hid::DeniedConverterInterfaces(hid::ListHidInterfaces());
    ASSERT_EQ(denied.size(), 1u);
    ASSERT_TRUE(AccessSettleTimer()->isActive());
    EXPECT_EQ(AccessSettleTimer()->interval(), hid::kAccessSettle.count());
    clock_.Advance(hid::kAccessSettle - std::chrono::milliseconds(1));
    LookAgainAtRefusal();
    EXPECT_TRUE(presenter_.messages.empty()) << "not before the system has settled";
    ASSERT_TRUE(AccessSettleTimer()->isActive()) << "looked at again at the bound";
    clock_.Advance(std::chrono::milliseconds(1));
    LookAgainAtRefusal();
    ASSERT_EQ(presenter_.messages.size(), 1u);
    const auto& message = presenter_.messages.front();
    EXPECT_EQ(message.text.toStdString(), hid::AccessDeniedText(denied.front()));
    EXPECT_EQ(message.caption, kProgram);
    EXPECT_EQ(message.icon, SavelinkPresenter::Icon::Error);
    EXPECT_EQ(message.owner, dialog_.get());

    Change("unplug");
    Change("plug vmu");
    EXPECT_FALSE(AccessSettleTimer()->isActive()) << "told once";
    clock_.Advance(hid::kAccessSettle);
    LookAgainAtRefusal();
    EXPECT_EQ(presenter_.messages.size(), 1u) << "told once";

    Send("clear");
    Send("plug vmu");  // the refused converter leaves, a granted one arrives
    EXPECT_TRUE(WaitForState("idle"));

    // A window opened while the converter is denied tells it as soon as it is up.
    Send("deny-open");
    Send("plug vmu");
    presenter_.messages.clear();
    dialog_.reset();
    Open();
    EXPECT_EQ(State(), "no converter");
    ASSERT_TRUE(QTest::qWaitFor([&] { return AccessSettleTimer()->isActive(); }, 5000));
    EXPECT_TRUE(presenter_.messages.empty());
    clock_.Advance(hid::kAccessSettle);
    LookAgainAtRefusal();
    ASSERT_EQ(presenter_.messages.size(), 1u);
    EXPECT_EQ(
        presenter_.messages.front().text.toStdString(),
        hid::AccessDeniedText(hid::DeniedConverterInterfaces(hid::ListHidInterfaces()).front()));
}

// A converter refused only until udev has applied its rule is never reported.
TEST_F(SavelinkWindowTest, ConverterRefusedOnlyForAMomentIsNotReported) {
    Open();
    Send("deny-open");
    Change("plug vmu");
    Send("clear");
    Change("plug vmu");
    EXPECT_TRUE(WaitForState("idle"));
    // The look after the settle time finds the converter no longer refused.
    clock_.Advance(hid::kAccessSettle);
    LookAgainAtRefusal();
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_FALSE(AccessSettleTimer()->isActive());
}

TEST_F(SavelinkWindowTest, WholeCardSavedToEachKindOfFileAndLoadedBack) {
    Send("plug vmu");
    Open();
    ASSERT_EQ(State(), "idle");
    struct Case {
        const char* chosen;
        const char* saved;
        bool reversed;
    };
    const Case cases[] = {
        {"card.dcm", "card.dcm", false},
        {"card.bin", "card.bin", true},
        {"card", "card.vmu", true},  // a name without extension is saved as .vmu
    };
    std::vector<int> blocks(kCardBlocks - 1);
    std::iota(blocks.begin(), blocks.end(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        progressValues_.clear();
        SaveTo(dir_ / c.chosen);
        ExpectLastMessage(kReadFinished);
        EXPECT_EQ(State(), "idle");
        const auto saved = ReadBytes(dir_ / c.saved);
        ASSERT_EQ(saved.size(), kCardBytes);
        EXPECT_TRUE(saved == (c.reversed ? WordReversed(card_) : card_));
        // The bar stood at each block as it was read, then went back to 0.
        std::vector<int> expected = blocks;
        expected.push_back(0);
        EXPECT_EQ(progressValues_, expected);
    }

    // Nothing but the saves is left beside them.
    EXPECT_EQ(FileNames(),
              (std::set<std::string>{"card-image", "card.dcm", "card.bin", "card.vmu"}));

    // Load another card from a .vmu file: the card gets it in transfer order.
    const auto other = cardtest::RandomBytes(12);
    WriteBytes(dir_ / "other.vmu", WordReversed(other));
    LoadFrom(dir_ / "other.vmu");
    ExpectLastMessage(kWriteFinished);
    EXPECT_EQ(State(), "idle");
    EXPECT_TRUE(ReadBytes(cardPath_) == other);

    // Without the backup the bar shows the write, then the read back.
    SetBackup(false);
    progressValues_.clear();
    LoadFrom(dir_ / "other.vmu");
    ExpectLastMessage(kWriteFinished);
    std::vector<int> writeThenCheck = blocks;  // 0 was already set
    writeThenCheck.push_back(0);
    writeThenCheck.insert(writeThenCheck.end(), blocks.begin(), blocks.end());
    writeThenCheck.push_back(0);
    EXPECT_EQ(progressValues_, writeThenCheck);

    // And the .dcm saved first puts the first card back. A close asked for meanwhile does not
    // cut the write off half-way: the window closes once the card is written.
    bool closedDuringWrite = false;
    QMetaObject::Connection closeOnce;
    closeOnce = QObject::connect(Progress(), &QProgressBar::valueChanged, dialog_.get(), [&] {
        QObject::disconnect(closeOnce);
        closedDuringWrite = State() == "transfer";
        dialog_->close();
    });
    const std::size_t messages = presenter_.messages.size();
    LoadFrom(dir_ / "card.dcm");
    EXPECT_TRUE(ReadBytes(cardPath_) == card_);
    EXPECT_TRUE(closedDuringWrite);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(presenter_.messages.size(), messages);
}

TEST_F(SavelinkWindowTest, CancelledDialogsAndFilesThatCannotBeUsed) {
    Send("plug vmu");
    Open();
    presenter_.answer.reset();
    Button(kSaveButtonName)->click();
    EXPECT_EQ(State(), "idle");
    Button(kLoadButtonName)->click();
    EXPECT_EQ(State(), "idle");
    EXPECT_EQ(presenter_.dialogs, 2);
    EXPECT_TRUE(presenter_.messages.empty());

    // A file that cannot be read is refused with the system's reason, before the card is
    // touched.
    const struct {
        fs::path file;
        const char* message;
    } unreadable[] = {
        {dir_ / "missing.vmu", "Can't Open File\nmissing.vmu: No such file or directory"},
        {dir_ / "folder.vmu", "Can't Open File\nfolder.vmu: Is a directory"},
    };
    fs::create_directory(dir_ / "folder.vmu");
    for (const auto& c : unreadable) {
        presenter_.messages.clear();
        LoadFrom(c.file);
        EXPECT_EQ(State(), "idle");
        ExpectLastMessage({c.message, kProgram, SavelinkPresenter::Icon::None, true});
    }
    presenter_.messages.clear();
    EXPECT_TRUE(ReadBytes(cardPath_) == card_);

    // A save file that cannot be made is told with the system's reason and the file's path.
    const fs::path noFolder = dir_ / "no-folder" / "card.vmu";
    presenter_.answer = QString::fromStdString(noFolder.string());
    Button(kSaveButtonName)->click();
    const std::string noSuchFolder =
        "Can't Create New File\n" + noFolder.string() + ": No such file or directory";
    ExpectLastMessage({noSuchFolder.c_str(), kProgram, SavelinkPresenter::Icon::None, true});
    EXPECT_EQ(State(), "idle");

    // A read-only file that the player agreed to replace is refused before the card is read, and
    // stays as it was.
    const fs::path readOnly = dir_ / "read-only.vmu";
    WriteBytes(readOnly, {1, 2, 3, 4});
    fs::permissions(readOnly, fs::perms::owner_read);
    SaveTo(readOnly);
    const std::string notReplaceable =
        "Can't Create New File\n" + readOnly.string() + ": it is read-only";
    ExpectLastMessage({notReplaceable.c_str(), kProgram, SavelinkPresenter::Icon::None, true});
    EXPECT_EQ(presenter_.questions.size(), 1u);
    EXPECT_EQ(State(), "idle");
    EXPECT_TRUE(progressValues_.empty());
    EXPECT_EQ(ReadBytes(readOnly), (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // A file shorter than a card is refused before anything reaches the card.
    WriteBytes(dir_ / "short.dcm", std::vector<std::uint8_t>(kCardBytes - 1, 0x77));
    LoadFrom(dir_ / "short.dcm");
    ASSERT_EQ(presenter_.messages.size(), 3u);
    EXPECT_TRUE(presenter_.messages.back().text.startsWith("File Too Short"));
    EXPECT_EQ(presenter_.messages.back().owner, dialog_.get());
    EXPECT_EQ(State(), "idle");
    EXPECT_TRUE(ReadBytes(cardPath_) == card_);

    // Without the converter, the buttons do nothing at all.
    Change("unplug");
    Button(kSaveButtonName)->click();
    Button(kLoadButtonName)->click();
    EXPECT_EQ(presenter_.dialogs, 7);  // as many as clicks before the unplug
}

// "Save to PC" onto a file already there asks first, once the name has its extension: No leaves
// the earlier save as it was and reads nothing, Yes replaces it with the card.
TEST_F(SavelinkWindowTest, SaveOntoAnEarlierSaveAsksBeforeReplacingIt) {
    Send("plug vmu");
    Open();
    const fs::path earlier = dir_ / "card.vmu";
    const std::vector<std::uint8_t> before(kCardBytes, 0x42);
    WriteBytes(earlier, before);
    const std::string question = "card.vmu already exists in " + dir_.string() + ". Replace it?";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        presenter_.answers = {yes};
        presenter_.questions.clear();
        presenter_.messages.clear();
        progressValues_.clear();
        const int ended = transfersEnded_;
        presenter_.answer = QString::fromStdString((dir_ / "card").string());
        Button(kSaveButtonName)->click();
        ASSERT_EQ(presenter_.questions.size(), 1u);
        EXPECT_EQ(presenter_.questions[0].toStdString(), question);
        if (!yes) {
            EXPECT_EQ(State(), "idle");
            EXPECT_TRUE(presenter_.messages.empty());
            EXPECT_TRUE(progressValues_.empty()) << "nothing was read";
            EXPECT_TRUE(ReadBytes(earlier) == before);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfersEnded_ > ended; }, 30000));
        ExpectLastMessage(kReadFinished);
        EXPECT_TRUE(ReadBytes(earlier) == WordReversed(card_));
    }
    EXPECT_EQ(FileNames(), (std::set<std::string>{"card-image", "card.vmu"}));
}

TEST_F(SavelinkWindowTest, EachFaultEndsInItsMessage) {
    Open();
    struct Case {
        const char* fault;
        bool read;
        Expected message;
        const char* state;      // afterwards
        std::size_t readSoFar;  // bytes in the partial file of a read
    };
    const Case cases[] = {
        {"badsum 7", true, kChecksumError, "idle", 7 * 512 + 480},
        {"badcode 7", true, kReadError, "idle", 7 * 512 + 60},
        {"silent 7", true, kReadError, "idle", 7 * 512},
        {"vanish 7", true, kReadDisconnected, "no converter", 7 * 512},
        // Written without a backup: the faults are armed for the block's write.
        {"refuse 7", false, kWriteError, "idle", 0},
        {"silent 7", false, kWriteError, "idle", 0},
        {"vanish 7", false, kWriteDisconnected, "no converter", 0},
    };
    const fs::path target = dir_ / "kept.dcm";
    const fs::path kept = dir_ / "kept.partial.dcm";
    const std::vector<std::uint8_t> earlier(kCardBytes, 0x42);
    WriteBytes(dir_ / "load.dcm", cardtest::RandomBytes(13));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.read ? " in a read" : " in a write"));
        if (State() != "no converter") Change("unplug");
        Send("clear");
        Send("card " + cardPath_.string());
        Send(c.fault);
        PlugConverter();
        if (c.read) {
            WriteBytes(target, earlier);
            fs::remove(kept);
            SaveTo(target);
            // The earlier file survives; what was read waits in the partial file.
            EXPECT_TRUE(ReadBytes(target) == earlier);
            const auto partial = ReadBytes(kept);
            EXPECT_EQ(partial.size(), c.readSoFar);
            EXPECT_TRUE(std::equal(partial.begin(), partial.end(), card_.begin()));
        } else {
            SetBackup(false);
            LoadFrom(dir_ / "load.dcm");
            SetBackup(true);
        }
        ExpectLastMessage(c.message, c.read ? kept : fs::path());
        EXPECT_TRUE(WaitForState(c.state)) << State();
        EXPECT_FALSE(Progress()->isVisible());
    }
    // After a converter left during a transfer, the window follows the next one that comes.
    PlugConverter();
}

TEST_F(SavelinkWindowTest, ClosingDuringAReadEndsItAtOnce) {
    Send("silent 100");
    Send("plug vmu");
    Open();
    presenter_.answer = QString::fromStdString((dir_ / "card.vmu").string());
    Button(kSaveButtonName)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress()->value() == 100; }, 30000));
    EXPECT_EQ(State(), "transfer");
    Screenshot("transfer");
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
    // The read has ended within the close; what it posted on its way out shows nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_FALSE(fs::exists(dir_ / "card.vmu"));
    EXPECT_EQ(fs::file_size(dir_ / "card.partial.vmu"), 100 * 512u);
}

// Before the write, the close box ends a load at once and the card stays as it was: during the
// backup read, and while the player is asked (the question's answer then counts for nothing).
TEST_F(SavelinkWindowTest, ClosingBeforeTheWriteLeavesTheCardAlone) {
    // A sound card, so that the one question is the confirmation after the backup.
    WriteBytes(dir_ / "load.dcm",
               cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true));
    for (const bool duringBackup : {true, false}) {
        SCOPED_TRACE(duringBackup ? "during the backup read" : "while asked");
        Send("unplug");
        Send("clear");
        Send("card " + cardPath_.string());
        if (duringBackup) Send("silent 100");
        Send("plug vmu");
        Open();
        presenter_.whenAsked = [this, duringBackup] {
            if (!duringBackup) dialog_->close();
        };
        presenter_.answer = QString::fromStdString((dir_ / "load.dcm").string());
        Button(kLoadButtonName)->click();
        if (duringBackup) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Progress()->value() == 100; }, 30000));
            dialog_->close();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 30000));
        }
        EXPECT_FALSE(dialog_->isVisible());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        presenter_.whenAsked = nullptr;
        EXPECT_TRUE(presenter_.messages.empty());
        EXPECT_EQ(presenter_.questions.size(), duringBackup ? 0u : 1u);
        presenter_.questions.clear();
        EXPECT_TRUE(ReadBytes(cardPath_) == card_);
        // A backup read cut short is not stored; one taken whole is the card as it is.
        EXPECT_EQ(BackupFiles().size(), duringBackup ? 0u : 1u);
        fs::remove_all(backups_);
        dialog_.reset();
    }
}

TEST_F(SavelinkWindowTest, FullDiskEndsTheReadWithAMessage) {
    Send("plug vmu");
    Open();
    // A file size limit stands in for a full disk.
    {
        const FileSizeLimit limit(10000);
        ASSERT_TRUE(limit.set());
        SaveTo(dir_ / "card.dcm");
    }

    ASSERT_FALSE(presenter_.messages.empty());
    const auto& message = presenter_.messages.back();
    EXPECT_TRUE(message.text.startsWith("Can't Write Save File")) << message.text.toStdString();
    EXPECT_TRUE(
        message.text.endsWith(QString::fromStdString((dir_ / "card.partial.dcm").string())));
    EXPECT_EQ(message.icon, SavelinkPresenter::Icon::Error);
    EXPECT_EQ(State(), "idle");
    EXPECT_FALSE(fs::exists(dir_ / "card.dcm"));
    EXPECT_LE(fs::file_size(dir_ / "card.partial.dcm"), 10000u);
}

// --- the card panel ------------------------------------------------------------------------

using cardtest::CardBuilder;
using cardtest::SavePlan;

SavePlan Save(std::string name, std::size_t blocks, std::uint8_t seed, std::string description) {
    SavePlan plan;
    plan.name = std::move(name);
    plan.blocks = blocks;
    plan.seed = seed;
    plan.description = std::move(description);
    return plan;
}

// A card with several saves and icons: a game, an animated save with a Shift-JIS description,
// a copy-protected one and a plain one.
CardBuilder SeveralSaves() {
    CardBuilder card;
    SavePlan game = Save("CHAO_ADV", 12, 9, "Chao Adventure mini-game");
    game.game = true;
    card.Add(game);
    SavePlan sonic =
        Save("SONICADV_SYS", 10, 2, "\x83\x5C\x83\x6A\x83\x62\x83\x4E \x83\x5A\x81\x5B\x83\x75");
    sonic.icons = 3;
    sonic.animationSpeed = 4;
    card.Add(sonic);
    SavePlan locked = Save("PSO_GUILD", 4, 5, "Guild card");
    locked.copyProtected = true;
    card.Add(locked);
    card.Add(Save("RACE_TIMES", 3, 11, "Best laps"));
    return card;
}

TEST_F(SavelinkWindowTest, CardPanelListsTheCardJustSavedWithAnimatedIcons) {
    const CardBuilder card = SeveralSaves();
    WriteBytes(cardPath_, card.image(true));  // the converter's card, as it travels
    Send("plug vmu");
    Open();
    EXPECT_EQ(PanelText(kCardSummaryName), "No card file is open.");
    // The window keeps its transfer controls where they were and grows below them.
    EXPECT_EQ(Button(kSaveButtonName)->geometry(), QRect(100, 40, 110, 38));
    EXPECT_EQ(Progress()->geometry(), QRect(100, 90, 275, 25));
    EXPECT_GE(Panel()->geometry().top(), 127);

    AndWaitForPanel([&] { SaveTo(dir_ / "card.vmu"); });
    ExpectLastMessage(kReadFinished);
    EXPECT_EQ(PanelText(kCardSummaryName), "card.vmu: 4 saves, 171 blocks free");
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Chao Adventure mini-game | CHAO_ADV | 12 | 2024-03-15 12:34",
                          "ソニック セーブ | SONICADV_SYS | 10 | 2024-03-15 12:34",
                          "Guild card | PSO_GUILD | 4 | 2024-03-15 12:34",
                          "Best laps | RACE_TIMES | 3 | 2024-03-15 12:34"}));
    EXPECT_FALSE(dialog_->findChild<QLabel*>(kCardProblemsName)->isVisible());
    EXPECT_TRUE(PanelButton(kImportButtonName)->isEnabled());
    EXPECT_FALSE(PanelButton(kDeleteButtonName)->isEnabled());  // nothing selected yet

    // The three icons of SONICADV_SYS take turns; the others stand still.
    QTreeWidgetItem* animated = Saves()->topLevelItem(1);
    std::set<int> frames;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frames.insert(animated->data(0, kIconFrameRole).toInt());
            return frames.size() == 3;
        },
        5000));
    EXPECT_EQ(Saves()->topLevelItem(0)->data(0, kIconFrameRole).toInt(), 0);
    EXPECT_FALSE(animated->icon(0).isNull());
    SelectRow(2);
    EXPECT_TRUE(PanelButton(kDeleteButtonName)->isEnabled());
    Screenshot("card");
}

TEST_F(SavelinkWindowTest, DamagedCardFileShowsItsProblemsAndCannotBeChanged) {
    CardBuilder damaged = SeveralSaves();
    const std::vector<unsigned> sonic = damaged.BlocksOf("SONICADV_SYS");
    damaged.SetFat(sonic.back(), static_cast<std::uint16_t>(sonic.front()));  // its chain loops
    damaged.SetFat(30, 0xFFFA);  // a block no save holds
    WriteBytes(dir_ / "damaged.dcm", damaged.image(true));
    Open();
    presenter_.answer = QString::fromStdString((dir_ / "damaged.dcm").string());
    AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });

    EXPECT_EQ(Rows().size(), 4u);  // still listed as far as it can be read
    QLabel* problems = dialog_->findChild<QLabel*>(kCardProblemsName);
    EXPECT_TRUE(problems->isVisible());
    EXPECT_EQ(problems->text().toStdString(),
              "SONICADV_SYS: The chain loops back to block " + std::to_string(sonic.front()) +
                  ".\nBlock 30 is in use in the FAT, but no save holds it.");
    EXPECT_FALSE(PanelButton(kImportButtonName)->isEnabled());
    SelectRow(1);
    EXPECT_FALSE(PanelButton(kExportButtonName)->isEnabled());
    SelectRow(2);
    EXPECT_FALSE(PanelButton(kDeleteButtonName)->isEnabled());
    EXPECT_TRUE(PanelButton(kExportButtonName)->isEnabled());  // an intact save can be rescued
    Screenshot("card-damaged");

    // A file that is no card says so.
    WriteBytes(dir_ / "short.vmu", std::vector<std::uint8_t>(100, 0x55));
    presenter_.answer = QString::fromStdString((dir_ / "short.vmu").string());
    AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });
    EXPECT_TRUE(PanelText(kCardSummaryName).startsWith("short.vmu: ") &&
                PanelText(kCardSummaryName).contains("is not a card image: 100 bytes"))
        << PanelText(kCardSummaryName).toStdString();
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(PanelButton(kImportButtonName)->isEnabled());
}

// "Savelink FILE" (a file manager's "Open with") and a file dropped on the window are listed in
// the card panel as "Open card file..." lists them, save files as a card that holds that save; a
// file that cannot be read is told in a box of the window's, with the reason.
TEST_F(SavelinkWindowTest, FilesGivenOnTheCommandLineOrDroppedAreListed) {
    const CardBuilder card = SeveralSaves();
    WriteBytes(dir_ / "given.vmu", card.image());
    WriteBytes(dir_ / "dropped.dci", card.dci("PSO_GUILD"));
    Open();
    int opened = 0;
    QObject::connect(dialog_.get(), &CSavelinkDlg::fileOpened, [&opened] { ++opened; });
    // As the program does with its argument.
    AndWaitForPanel(
        [&] { dialog_->OpenFile(QString::fromStdString((dir_ / "given.vmu").string())); });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(PanelText(kCardSummaryName), "given.vmu: 4 saves, 171 blocks free");
    EXPECT_EQ(Rows().size(), 4u);

    // Dragged over the window, then dropped.
    const auto drop = [&](const QList<QUrl>& urls, const QString& text = {}) {
        QMimeData data;
        data.setUrls(urls);
        if (!text.isEmpty()) data.setText(text);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(dialog_.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog_.get(), &dropped);
        return dropped.isAccepted();
    };
    const QUrl dropped =
        QUrl::fromLocalFile(QString::fromStdString((dir_ / "dropped.dci").string()));
    AndWaitForPanel([&] { EXPECT_TRUE(drop({dropped})); });
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(PanelText(kCardSummaryName).startsWith("dropped.dci: 1 save, "))
        << PanelText(kCardSummaryName).toStdString();
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_TRUE(Rows()[0].find("| PSO_GUILD | 4 |") != std::string::npos) << Rows()[0];
    Screenshot("save-file-dropped");

    // What is not a file is not taken.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/card.vmu"))}, "card.vmu"));
    EXPECT_FALSE(drop({}, QStringLiteral("card.vmu")));

    // Files that cannot be read: one that is not there, a folder.
    presenter_.messages.clear();
    for (const fs::path& unreadable : {dir_ / "gone.vmu", dir_}) {
        SCOPED_TRACE(unreadable.string());
        const int before = opened;
        EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(unreadable.string()))}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened > before; }, 10000));
    }
    ASSERT_EQ(presenter_.messages.size(), 2u);
    EXPECT_EQ(presenter_.messages[0].text.toStdString(), "Can't Open File\ncannot open " +
                                                             (dir_ / "gone.vmu").string() +
                                                             ": No such file or directory");
    EXPECT_EQ(presenter_.messages[1].text.toStdString(),
              "Can't Open File\ncannot read " + dir_.string() + ": Is a directory");
    for (const auto& message : presenter_.messages) {
        EXPECT_EQ(message.owner, dialog_.get());
        EXPECT_EQ(message.icon, SavelinkPresenter::Icon::Error);
        EXPECT_EQ(message.caption, kProgram);
    }
    // The file listed before stays listed.
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SavelinkWindowTest, CardPanelExportsImportsAndDeletes) {
    const CardBuilder card = SeveralSaves();
    const fs::path file = dir_ / "card.bin";
    WriteBytes(file, card.image());
    Open();
    presenter_.answer = QString::fromStdString(file.string());
    AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });

    // Export two saves, one of each kind of file.
    Saves()->topLevelItem(1)->setSelected(true);
    Saves()->topLevelItem(3)->setSelected(true);
    presenter_.exportFiles = {QString::fromStdString((dir_ / "sonic.dci").string()),
                              QString::fromStdString((dir_ / "RACE.VMS").string())};
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    EXPECT_EQ(presenter_.exportNames, (QStringList{"SONICADV_SYS", "RACE_TIMES"}));
    EXPECT_TRUE(ReadBytes(dir_ / "sonic.dci") == card.dci("SONICADV_SYS"));
    EXPECT_TRUE(ReadBytes(dir_ / "RACE.VMS") == card.saveBytes("RACE_TIMES"));
    EXPECT_EQ(ReadBytes(dir_ / "RACE.VMI").size(), 108u);
    EXPECT_TRUE(presenter_.messages.empty());

    // Delete them both, after the question.
    AndWaitForPanel([&] { PanelButton(kDeleteButtonName)->click(); });
    EXPECT_EQ(presenter_.questions.back().toStdString(), "Delete 2 saves from card.bin?");
    EXPECT_EQ(PanelText(kCardSummaryName), "card.bin: 2 saves, 184 blocks free");
    const std::vector<std::uint8_t> afterDelete = ReadBytes(file);
    EXPECT_EQ(afterDelete.size(), kCardBytes);

    // Import them again; the file keeps its order.
    presenter_.importFiles = {QString::fromStdString((dir_ / "sonic.dci").string()),
                              QString::fromStdString((dir_ / "RACE.VMS").string())};
    AndWaitForPanel([&] { PanelButton(kImportButtonName)->click(); });
    EXPECT_EQ(PanelText(kCardSummaryName), "card.bin: 4 saves, 171 blocks free");
    EXPECT_EQ(Rows()[0], "Chao Adventure mini-game | CHAO_ADV | 12 | 2024-03-15 12:34");
    EXPECT_TRUE(ReadBytes(file) == card.image());  // the same places as before
    EXPECT_FALSE(fs::exists(dir_ / "card.bin.partial"));

    // A name already on the card is replaced only when the user says so.
    presenter_.importFiles = {QString::fromStdString((dir_ / "sonic.dci").string())};
    presenter_.answers = {false};
    AndWaitForPanel([&] { PanelButton(kImportButtonName)->click(); });
    EXPECT_EQ(presenter_.questions.back().toStdString(),
              "A save named SONICADV_SYS is already on the card. Replace it?");
    EXPECT_TRUE(ReadBytes(file) == card.image());
    AndWaitForPanel([&] { PanelButton(kImportButtonName)->click(); });
    EXPECT_EQ(Rows().size(), 4u);

    // A refused import says why and leaves the file alone.
    CardBuilder other;
    SavePlan game = Save("OTHERGAME", 3, 7, "Another game");
    game.game = true;
    other.Add(game);
    WriteBytes(dir_ / "game.dci", other.dci("OTHERGAME"));
    const std::vector<std::uint8_t> before = ReadBytes(file);
    presenter_.importFiles = {QString::fromStdString((dir_ / "game.dci").string())};
    AndWaitForPanel([&] { PanelButton(kImportButtonName)->click(); });
    ASSERT_FALSE(presenter_.messages.empty());
    EXPECT_EQ(presenter_.messages.back().text.toStdString(),
              "Can't Import\nThe card already holds a game save, CHAO_ADV; it can hold only one.");
    EXPECT_TRUE(ReadBytes(file) == before);
}

// Luminance contrast of two colours, as readability guidelines measure it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The problems the check found read on a light and on a dark palette alike (4.5 is the contrast
// that readability guidelines ask of text), and a card of one save says it in the singular.
TEST_F(SavelinkWindowTest, CardPanelProblemsReadOnEveryPaletteAndOneSaveIsOne) {
    CardBuilder damaged;
    damaged.Add(Save("ONLY", 3, 1, "The only one"));
    damaged.SetFat(30, 0xFFFA);  // a block no save holds
    WriteBytes(dir_ / "one.dcm", damaged.image(true));
    Open();
    presenter_.answer = QString::fromStdString((dir_ / "one.dcm").string());
    AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });
    EXPECT_TRUE(PanelText(kCardSummaryName).startsWith("one.dcm: 1 save, "))
        << PanelText(kCardSummaryName).toStdString();
    QLabel* problems = dialog_->findChild<QLabel*>(kCardProblemsName);
    ASSERT_TRUE(problems->isVisible());
    const QPalette light = dialog_->palette();
    const QPalette dark = DarkPalette(light);
    for (const QPalette* palette : {&dark, &light}) {
        dialog_->setPalette(*palette);
        const QColor text = problems->palette().color(QPalette::WindowText);
        const QColor ground = problems->palette().color(QPalette::Window);
        EXPECT_EQ(ground, palette->color(QPalette::Window));
        EXPECT_GE(Contrast(text, ground), 4.5)
            << text.name().toStdString() << " on " << ground.name().toStdString();
        if (palette == &dark) Screenshot("card-dark");
    }
}

// A listing asked for while the panel's worker still runs (as "Save to PC" asks when it ends
// during an export) waits for that worker, and then is shown.
TEST_F(SavelinkWindowTest, CardPanelStartsOneWorkerAtATime) {
    WriteBytes(dir_ / "first.bin", SeveralSaves().image());
    WriteBytes(dir_ / "second.dcm", SeveralSaves().image(true));
    Open();
    const int before = panelUpdates_;
    Panel()->ShowFile(QString::fromStdString((dir_ / "first.bin").string()));
    Panel()->ShowFile(QString::fromStdString((dir_ / "second.dcm").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelUpdates_ == before + 2; }, 10000));
    EXPECT_EQ(PanelText(kCardSummaryName), "second.dcm: 4 saves, 171 blocks free");
    EXPECT_TRUE(PanelButton(kOpenCardButtonName)->isEnabled());
}

// The card panel's right card, opened by its own "Open card file...", and the two lists.
class TwoCardsTest : public SavelinkWindowTest {
protected:
    // Flycast's folder of cards under the tests' own data folder, gone after each test.
    static fs::path FlycastFolder() { return backups_.parent_path().parent_path() / "flycast"; }
    void TearDown() override {
        SavelinkWindowTest::TearDown();
        fs::remove_all(FlycastFolder());
    }

    void OpenBoth(const fs::path& left, const fs::path& right) {
        Open();
        presenter_.answer = QString::fromStdString(left.string());
        AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });
        presenter_.answer = QString::fromStdString(right.string());
        AndWaitForPanel([&] { PanelButton(kRightCardNames.open)->click(); });
    }

    SaveList* List(const char* name) const { return dialog_->findChild<SaveList*>(name); }
    SaveList* Left() const { return List(kLeftCardNames.list); }
    SaveList* Right() const { return List(kRightCardNames.list); }

    static void Select(SaveList* list, const QString& name) {
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            if (item->text(1) == name) item->setSelected(true);
        }
    }

    // Drags the rows selected in `from` onto `to` as Qt delivers a drag to a list: the data the
    // source list gives its rows, then the enter, move and drop events on the target's viewport.
    // Whether the target took the drop.
    static bool Drag(SaveList* from, SaveList* to) {
        const std::unique_ptr<QMimeData> data(
            from->model()->mimeData(from->selectionModel()->selectedRows()));
        QWidget* target = to->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // The backup whose bytes are `bytes`, if one was kept.
    bool BackedUp(const std::vector<std::uint8_t>& bytes) const {
        return std::ranges::any_of(BackupFiles(),
                                   [&](const fs::path& file) { return ReadBytes(file) == bytes; });
    }
};

// A save dragged from one card onto the other, and one copied back by the button: both files
// hold exactly what a console would have made of them (each in its own byte order), and the
// card written to keeps its backup. A save of a name already there is replaced only when the
// player says so.
TEST_F(TwoCardsTest, SavesCopiedByDragAndDropAndByTheButton) {
    const fs::path left = dir_ / "card.bin";
    const fs::path right = dir_ / "other.dcm";
    WriteBytes(left, SeveralSaves().image());
    CardBuilder other;
    other.Add(Save("OTHER", 5, 21, "Another save"));
    const std::vector<std::uint8_t> rightBefore = other.image(true);
    WriteBytes(right, rightBefore);
    OpenBoth(left, right);
    EXPECT_EQ(PanelText(kRightCardNames.summary), "other.dcm: 1 save, 195 blocks free");
    EXPECT_FALSE(PanelButton(kCopyRightButtonName)->isEnabled());  // nothing selected

    // A drag of a list's rows onto that list itself is no copy.
    Select(Right(), "OTHER");
    EXPECT_FALSE(Drag(Right(), Right()));

    Select(Left(), "RACE_TIMES");
    AndWaitForPanel([&] { EXPECT_TRUE(Drag(Left(), Right())); });
    CardBuilder withRace = other;
    withRace.Add(Save("RACE_TIMES", 3, 11, "Best laps"));
    EXPECT_TRUE(ReadBytes(right) == withRace.image(true));
    EXPECT_TRUE(ReadBytes(left) == SeveralSaves().image());
    EXPECT_TRUE(BackedUp(rightBefore));
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_TRUE(
        PanelText(kCardStatusName).startsWith("Copied RACE_TIMES from card.bin to other.dcm."))
        << PanelText(kCardStatusName).toStdString();
    EXPECT_EQ(PanelText(kRightCardNames.summary), "other.dcm: 2 saves, 192 blocks free");
    Screenshot("two-cards");
    const QPalette light = dialog_->palette();
    dialog_->setPalette(DarkPalette(light));
    Screenshot("two-cards-dark");
    dialog_->setPalette(light);

    // Back by the button.
    Select(Right(), "OTHER");
    ASSERT_TRUE(PanelButton(kCopyLeftButtonName)->isEnabled());
    AndWaitForPanel([&] { PanelButton(kCopyLeftButtonName)->click(); });
    CardBuilder several = SeveralSaves();
    several.Add(Save("OTHER", 5, 21, "Another save"));
    EXPECT_TRUE(ReadBytes(left) == several.image());
    EXPECT_EQ(PanelText(kCardSummaryName), "card.bin: 5 saves, 166 blocks free");

    // The same save again: asked, kept, then replaced.
    Select(Left(), "RACE_TIMES");
    presenter_.answers = {false};
    AndWaitForPanel([&] { PanelButton(kCopyRightButtonName)->click(); });
    ASSERT_FALSE(presenter_.questions.empty());
    EXPECT_EQ(presenter_.questions.back().toStdString(),
              "A save named RACE_TIMES is already on other.dcm. Replace it?");
    EXPECT_EQ(PanelText(kCardStatusName), "Nothing was copied.");
    EXPECT_TRUE(ReadBytes(right) == withRace.image(true));
    const std::size_t asked = presenter_.questions.size();
    AndWaitForPanel([&] { PanelButton(kCopyRightButtonName)->click(); });
    EXPECT_EQ(presenter_.questions.size(), asked + 1);
    EXPECT_TRUE(PanelText(kCardStatusName).startsWith("Copied RACE_TIMES"));
    EXPECT_TRUE(ReadBytes(right) == withRace.image(true));
    EXPECT_TRUE(presenter_.messages.empty());
}

// A copy that does not fit, and one into a card file another program holds open for writing
// (as an emulator holds its card while it runs), are refused with the reason and leave the file
// as it was, without a backup.
TEST_F(TwoCardsTest, RefusedCopiesLeaveTheCardAsItWas) {
    struct Case {
        const char* name;
        bool held;           // the target is open for writing meanwhile
        std::size_t blocks;  // the size of the one save on the target
        const char* reason;
    };
    for (const Case& c :
         {Case{"does not fit", false, 198,
               "RACE_TIMES: The save needs 3 blocks; the card has 2 free. Nothing was copied."},
          Case{"held open", true, 5, "target.vmu open for writing; end it"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backups_);
        const fs::path left = dir_ / "card.bin";
        const fs::path right = dir_ / "target.vmu";
        WriteBytes(left, SeveralSaves().image());
        CardBuilder target;
        target.Add(Save("BIG", c.blocks, 3, "A big save"));
        const std::vector<std::uint8_t> before = target.image(true);
        WriteBytes(right, before);
        OpenBoth(left, right);
        std::optional<std::fstream> writer;
        if (c.held) writer.emplace(right, std::ios::binary | std::ios::in | std::ios::out);

        Select(Left(), "RACE_TIMES");
        presenter_.messages.clear();
        AndWaitForPanel([&] { EXPECT_TRUE(Drag(Left(), Right())); });
        ASSERT_EQ(presenter_.messages.size(), 1u);
        const QString told = presenter_.messages.back().text;
        EXPECT_TRUE(told.startsWith("Can't Copy\n") && told.contains(c.reason))
            << told.toStdString();
        EXPECT_EQ(presenter_.messages.back().owner, dialog_.get());
        writer.reset();
        EXPECT_TRUE(ReadBytes(right) == before);
        EXPECT_TRUE(ReadBytes(left) == SeveralSaves().image());
        EXPECT_TRUE(BackupFiles().empty());
        dialog_.reset();
    }
}

// A card file of nothing but zero bytes, as some emulators leave a new slot, is offered for
// formatting; formatted after the question as a console formats a card, with the blank file
// kept among the backups; no then leaves it blank.
TEST_F(TwoCardsTest, BlankCardFileIsOfferedForFormatting) {
    const fs::path blank = dir_ / "blank.vmu";
    const std::vector<std::uint8_t> zeros(kCardBytes, 0);
    WriteBytes(blank, zeros);
    WriteBytes(dir_ / "card.bin", SeveralSaves().image());
    OpenBoth(blank, dir_ / "card.bin");
    EXPECT_EQ(PanelText(kCardSummaryName),
              "blank.vmu: a blank card (every byte is 0), not formatted");
    QPushButton* format = PanelButton(kLeftCardNames.format);
    EXPECT_TRUE(format->isVisible() && format->isEnabled());
    EXPECT_FALSE(PanelButton(kRightCardNames.format)->isVisible());  // a card with saves
    Screenshot("blank-card");

    presenter_.answers = {false};
    format->click();
    ASSERT_EQ(presenter_.questions.size(), 1u);
    EXPECT_TRUE(presenter_.questions.back().startsWith("Format blank.vmu as a console formats"));
    EXPECT_TRUE(ReadBytes(blank) == zeros);

    AndWaitForPanel([&] { format->click(); });
    EXPECT_EQ(PanelText(kCardSummaryName), "blank.vmu: 0 saves, 200 blocks free");
    EXPECT_TRUE(PanelText(kCardStatusName)
                    .startsWith("Formatted blank.vmu as a console does: 200 blocks free."))
        << PanelText(kCardStatusName).toStdString();
    const vmufs::Card formatted =
        vmufs::Card::Read(ReadBytes(blank), card::CardByteOrderFor(blank));
    EXPECT_TRUE(formatted.formatted());
    EXPECT_TRUE(formatted.problems().empty());
    EXPECT_TRUE(BackedUp(zeros));
    EXPECT_FALSE(format->isVisible());
    EXPECT_TRUE(presenter_.messages.empty());
}

// "Save to PC" straight into an emulator's card, chosen among the cards found, with no file
// dialog and a backup of the card file first; and "Load from PC" from it back onto the
// converter's card.
TEST_F(TwoCardsTest, SaveToPcAndLoadFromPcWithAnEmulatorsCard) {
    fs::create_directories(FlycastFolder());
    const fs::path slot = FlycastFolder() / "vmu_save_A1.bin";
    const std::vector<std::uint8_t> before = SeveralSaves().image();
    WriteBytes(slot, before);
    Send("plug vmu");
    Open();
    QComboBox* places = dialog_->findChild<QComboBox*>(kRightCardNames.places);
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->findText("Flycast A1") >= 0; }, 10000));
    AndWaitForPanel([&] { emit places->activated(places->findText("Flycast A1")); });
    EXPECT_EQ(PanelText(kRightCardNames.summary), "Flycast A1: 4 saves, 171 blocks free");
    QPushButton* saveHere = PanelButton(kRightCardNames.saveHere);
    ASSERT_TRUE(saveHere->isVisible() && saveHere->isEnabled());

    const std::size_t told = presenter_.messages.size();
    saveHere->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter_.messages.size() > told; }, 30000));
    ExpectLastMessage(kReadFinished);
    EXPECT_TRUE(presenter_.questions.back().startsWith(
        QString::fromStdString("Save the converter's card into Flycast A1 (" + slot.string() +
                               ")?\nIt holds 4 saves now")))
        << presenter_.questions.back().toStdString();
    EXPECT_EQ(presenter_.dialogs, 0);
    EXPECT_TRUE(ReadBytes(slot) == WordReversed(card_));
    EXPECT_TRUE(BackedUp(before));

    // Back onto another card in the converter.
    Change("unplug");
    const fs::path second = dir_ / "second-card";
    WriteBytes(second, cardtest::RandomBytes(12));
    Send("card " + second.string());
    Change("plug vmu");
    QPushButton* loadHere = PanelButton(kRightCardNames.loadHere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadHere->isEnabled(); }, 5000));
    const int ended = transfersEnded_;
    loadHere->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfersEnded_ > ended; }, 60000));
    ExpectLastMessage(kWriteFinished);
    EXPECT_EQ(presenter_.dialogs, 0);
    EXPECT_TRUE(ReadBytes(second) == card_);
}

// A card whose icon file the console wrote shows that icon and can be changed. Exporting into a
// folder asks before it replaces a file there (once for all or file by file, after the
// extension is added), and two saves whose names map to one file name give two files.
TEST_F(SavelinkWindowTest, CardPanelShowsTheCardsIconAndExportsWithoutOverwritingQuietly) {
    CardBuilder card = SeveralSaves();
    card.Add(Save("A.B", 2, 3, "Dotted"));
    card.Add(Save("A_B", 2, 4, "Underlined"));
    card.AddIconFile();
    const fs::path file = dir_ / "card.vmu";
    WriteBytes(file, card.image());
    Open();
    presenter_.answer = QString::fromStdString(file.string());
    AndWaitForPanel([&] { PanelButton(kOpenCardButtonName)->click(); });
    EXPECT_FALSE(dialog_->findChild<QLabel*>(kCardProblemsName)->isVisible());
    QLabel* icon = dialog_->findChild<QLabel*>(kCardIconName);
    ASSERT_TRUE(icon->isVisible());
    const QImage shown = icon->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(20, 0).alpha(), 0);
    EXPECT_EQ(icon->toolTip(), "MY OWN VMU ICON");
    EXPECT_TRUE(PanelButton(kImportButtonName)->isEnabled());

    auto select = [&](const QStringList& names) {
        Saves()->clearSelection();
        for (int row = 0; row < Saves()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = Saves()->topLevelItem(row);
            item->setSelected(names.contains(item->text(1)));
        }
    };
    const fs::path out = dir_ / "exported";
    fs::create_directories(out);
    auto in = [&](const char* name) { return QString::fromStdString((out / name).string()); };
    const QString folder = QString::fromStdString(out.string());
    select({"A.B", "A_B", "PSO_GUILD"});
    // As the file dialog names them, in the list's order: both A.B and A_B become A_B.
    presenter_.exportFiles = {in("PSO_GUILD.dci"), in("A_B.dci"), in("A_B.dci")};
    WriteBytes(out / "A_B.dci", {8});
    WriteBytes(out / "PSO_GUILD.dci", {9});
    presenter_.replaceAnswer = CardPanelPresenter::Replace::OneByOne;
    presenter_.answers = {true, false};
    presenter_.questions.clear();
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    ASSERT_EQ(presenter_.replaceQuestions.size(), 1u);
    EXPECT_EQ(presenter_.replaceQuestions.back(), (QStringList{"PSO_GUILD.dci", "A_B.dci"}));
    EXPECT_EQ(presenter_.questions,
              (std::vector<QString>{"PSO_GUILD.dci already exists in " + folder + ". Replace it?",
                                    "A_B.dci already exists in " + folder + ". Replace it?"}));
    EXPECT_EQ(ReadBytes(out / "A_B.dci"), std::vector<std::uint8_t>{8});
    EXPECT_TRUE(ReadBytes(out / "A_B-2.dci") == card.dci("A_B"));
    EXPECT_TRUE(ReadBytes(out / "PSO_GUILD.dci") == card.dci("PSO_GUILD"));
    EXPECT_EQ(PanelText(kCardStatusName),
              "Exported 2 saves to " + folder + ". 1 not exported: the files there are kept.");
    EXPECT_TRUE(presenter_.messages.empty());

    // Cancelled: nothing is written. Replace all: every file, without a question each.
    presenter_.replaceAnswer = CardPanelPresenter::Replace::Cancel;
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    EXPECT_EQ(ReadBytes(out / "A_B.dci"), std::vector<std::uint8_t>{8});
    presenter_.replaceAnswer = CardPanelPresenter::Replace::All;
    presenter_.questions.clear();
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    EXPECT_TRUE(presenter_.questions.empty());
    EXPECT_TRUE(ReadBytes(out / "A_B.dci") == card.dci("A.B"));
    EXPECT_EQ(presenter_.replaceQuestions.back(),
              (QStringList{"PSO_GUILD.dci", "A_B.dci", "A_B-2.dci"}));

    // As pairs: names of at most 8 characters, which each .vmi gives as its resource name.
    presenter_.exportFiles = {in("PSO_GUILD.vms"), in("A_B.vms"), in("A_B.vms")};
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    for (const auto& [stem, name] :
         {std::pair{"A_B", "A.B"}, std::pair{"A_B-2", "A_B"}, std::pair{"PSO_GUIL", "PSO_GUILD"}}) {
        SCOPED_TRACE(stem);
        EXPECT_TRUE(ReadBytes(out / (std::string(stem) + ".vms")) == card.saveBytes(name));
        const std::vector<std::uint8_t> vmi = ReadBytes(out / (std::string(stem) + ".vmi"));
        ASSERT_EQ(vmi.size(), 108u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vmi[0x50]),
                              strnlen(reinterpret_cast<const char*>(&vmi[0x50]), 8)),
                  stem);
    }

    // One save into a file already there: the question comes after the extension is added.
    select({"PSO_GUILD"});
    presenter_.exportFiles = {in("PSO_GUILD.dci")};
    presenter_.answers = {false};
    const std::vector<std::uint8_t> before = ReadBytes(out / "PSO_GUILD.dci");
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    EXPECT_EQ(presenter_.questions.back(),
              "PSO_GUILD.dci already exists in " + folder + ". Replace it?");
    EXPECT_EQ(ReadBytes(out / "PSO_GUILD.dci"), before);
    EXPECT_EQ(PanelText(kCardStatusName), "Nothing was exported; the files there are kept.");

    // A name the .vmi cannot hold is shortened, and the line below the list says so.
    presenter_.exportFiles = {in("PSO GUILD card.vms")};
    AndWaitForPanel([&] { PanelButton(kExportButtonName)->click(); });
    EXPECT_EQ(PanelText(kCardStatusName),
              "Exported 1 save to " + folder + " as PSO_GUIL.vms and PSO_GUIL.vmi.");

    // And the card can be changed with its icon file on it.
    presenter_.answers = {true};
    AndWaitForPanel([&] { PanelButton(kDeleteButtonName)->click(); });
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_TRUE(icon->isVisible());
    Screenshot("card-icon");
}

}  // namespace

// The safety net around "Load from PC": a file in the wrong byte order is written only when the
// player says so; the card is backed up first (and the backup equals the card); the player
// confirms what will happen; the card is read back, and a block the converter changed is a
// failed write; the backup can be turned off, and the window remembers that.
TEST_F(SavelinkWindowTest, LoadIsCheckedBackedUpConfirmedAndReadBack) {
    using cardtest::CardBuilder;
    auto save = [](const char* name, std::uint8_t seed) {
        return cardtest::DataSave(name, 3, seed);
    };
    const std::vector<std::uint8_t> before = CardBuilder().Add(save("FIRST", 1)).image(true);
    const std::vector<std::uint8_t> wanted =
        CardBuilder().Add(save("ONE", 2)).Add(save("TWO", 3)).image(true);
    WriteBytes(cardPath_, before);
    Send("card " + cardPath_.string());
    Send("plug vmu");
    Open();
    const fs::path good = dir_ / "good.dcm";  // transfer order, as .dcm files are
    WriteBytes(good, wanted);

    // A .vmu file whose bytes are in the order of a .dcm: the player is told why, and says no.
    WriteBytes(dir_ / "wrong.vmu", wanted);
    presenter_.answers = {false};
    LoadFrom(dir_ / "wrong.vmu");
    ASSERT_EQ(presenter_.questions.size(), 1u);
    EXPECT_TRUE(presenter_.questions[0].startsWith("wrong.vmu does not look like a good card"))
        << presenter_.questions[0].toStdString();
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_TRUE(BackupFiles().empty());
    EXPECT_TRUE(ReadBytes(cardPath_) == before);
    EXPECT_EQ(State(), "idle");

    // A sound file: backed up while the step shows, confirmed with the counts, written, checked.
    presenter_.questions.clear();
    bool backupStepShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QLabel* step = dialog_->findChild<QLabel*>(kStepTextName);
        if (step->isVisible() && step->text() == "Backing up the card..." &&
            Progress()->value() >= 128 && !backupStepShown) {
            backupStepShown = true;
            Screenshot("backup");
        }
    });
    watch.start(5);
    LoadFrom(good);
    watch.stop();
    EXPECT_TRUE(backupStepShown);
    ExpectLastMessage(kWriteFinished);
    ASSERT_EQ(presenter_.questions.size(), 1u);
    EXPECT_EQ(presenter_.questions[0].toStdString(),
              "Write good.dcm to the card?\nThe file holds 2 saves. The card holds 1 save now; "
              "it will be replaced.");
    EXPECT_TRUE(ReadBytes(cardPath_) == wanted);
    ASSERT_EQ(BackupFiles().size(), 1u);
    const fs::path backup = BackupFiles().front();
    EXPECT_EQ(backup.extension(), ".vmu");
    EXPECT_TRUE(*card::ReadCardImage(backup) == before) << "the backup is not the card before";

    // A converter that changes a block while it writes it: the read back catches it.
    Send("corrupt 9");
    LoadFrom(good);
    ASSERT_EQ(BackupFiles().size(), 2u);
    EXPECT_EQ(presenter_.messages.back().text.toStdString(),
              "Write Error\nBlock 9 of the card differs from the file.\nThe card as it was "
              "before is in " +
                  BackupFiles().back().string());
    EXPECT_EQ(presenter_.messages.back().owner, dialog_.get());
    EXPECT_TRUE(*card::ReadCardImage(BackupFiles().back()) == wanted);

    // A No removes the backup just taken; one that cannot be removed stays, and the load ends
    // as after any No.
    presenter_.whenAsked = [&] {
        const fs::path taken = BackupFiles().back();
        fs::remove(taken);
        fs::create_directories(taken / "held");
    };
    presenter_.answers = {false};
    const std::vector<std::uint8_t> cardNow = ReadBytes(cardPath_);
    const std::size_t messages = presenter_.messages.size();
    LoadFrom(good);
    presenter_.whenAsked = nullptr;
    EXPECT_EQ(State(), "idle");
    EXPECT_EQ(presenter_.messages.size(), messages);
    EXPECT_TRUE(ReadBytes(cardPath_) == cardNow);
    ASSERT_EQ(BackupFiles().size(), 3u);
    EXPECT_TRUE(fs::is_directory(BackupFiles().back() / "held"));
    fs::remove_all(BackupFiles().back());

    // Without the backup: no backup read, a plain question, and the choice is remembered.
    SetBackup(false);
    presenter_.questions.clear();
    LoadFrom(good);
    ExpectLastMessage(kWriteFinished);
    EXPECT_EQ(BackupFiles().size(), 2u);
    EXPECT_EQ(presenter_.questions.back().toStdString(),
              "Write good.dcm to the card?\nThe file holds 2 saves. Everything on the card now "
              "will be replaced.");
    dialog_.reset();
    Open();
    EXPECT_FALSE(dialog_->findChild<QCheckBox*>(kBackupBoxName)->isChecked());
}

// Cards as the console and other tools leave them load with the usual confirmation only: the
// card's icon file, and the hidden blocks unlocked with a date of the century byte 0x1A (both
// warnings, not faults).
TEST_F(SavelinkWindowTest, CardsOtherToolsMakeLoadWithoutAQuestionToForce) {
    cardtest::CardBuilder withIcon;
    withIcon.Add(cardtest::DataSave("ONE", 3, 2)).AddIconFile();
    cardtest::CardBuilder unlocked;
    unlocked.Add(cardtest::DataSave("TWO", 2, 3));
    unlocked.block(255)[0x50] = 241;
    unlocked.block(255)[0x30] = 0x1A;
    Send("plug vmu");
    Open();
    SetBackup(false);
    for (const auto& [name, card] :
         {std::pair{"icon.dcm", &withIcon}, {"unlocked.dcm", &unlocked}}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        WriteBytes(file, card->image(true));
        presenter_.questions.clear();
        LoadFrom(file);
        ASSERT_EQ(presenter_.questions.size(), 1u);
        EXPECT_TRUE(presenter_.questions[0].startsWith(QStringLiteral("Write ") + name +
                                                       QStringLiteral(" to the card?")))
            << presenter_.questions[0].toStdString();
        ExpectLastMessage(kWriteFinished);
        EXPECT_TRUE(ReadBytes(cardPath_) == card->image(true));
    }
}

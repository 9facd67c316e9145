// The update wizard's controller: the timer that follows the download and looks for the boot
// loader, the screens, the wizard button's commands (the update sequence, "Confirm", "FINISH")
// and the exit procedure. Owned by the main window; everything runs on the window's thread but
// the download worker, the programming job and the hidden service commands, whose progress and
// end come back through the window's event queue. Nothing drains that queue below the window, so
// no handler runs inside another. One worker at a time uses the converter; the window's own
// looks at it wait until none does.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "diagnostic_log/error_box.h"
#include "firmware/device/program_job.h"
#include "firmware/device/service_commands.h"
#include "firmware/device/updater_device.h"
#include "firmware/download/firmware_store.h"
#include "hid/access_settle.h"
#include "updater/wizard/download_worker.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/wizard_state.h"

class QDialog;
class QProgressBar;

// The wizard timer's period; the timer is never stopped while the window exists.
inline constexpr int kWizardTimerMs = 300;

// The temporary files of the working folder, always deleted together and in this order.
inline constexpr std::array<const char*, 7> TEMP_FILES{".//tmp.hex",  ".//upg.txt",  ".//bad.txt",
                                                       ".//bad2.txt", ".//tmpa.hex", ".//tmpb.hex",
                                                       ".//newid.txt"};
// Deletes them; a file that is absent or cannot be deleted is passed over.
void DeleteTempFiles();

// Asks the user for a firmware information file; none when the user cancels.
using FirmwareChooser = std::function<std::optional<std::filesystem::path>()>;

class Wizard {
public:
    // `window` is the main window: the owner of the wizard's boxes, the window brought to the
    // foreground, the dialog the exit procedure ends. `presenter` shows the boxes; `log` takes
    // every line of the wizard and its device and outlives the wizard (from any thread); `clock`
    // is what the device's pauses and the access notice's settle time read.
    Wizard(QDialog& window, diagnostic_log::BoxPresenter presenter, job::LogSink& log,
           clocks::Clock& clock = clocks::SystemClock());
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // Start-up's pieces: what the program's path decided, where the pictures are, the face of
    // the wizard button and the background (also the pressed button's face), and the window's
    // progress bar.
    void Configure(const QString& programPath, Variants variants, const QString& metaDir);
    void CreateButton(const QImage& face, const QImage& background);
    void SetProgressBar(QProgressBar* progress) { progress_ = progress; }

    // (Re)starts the wizard timer with its period.
    void StartWizardTimer();
    // Shows the download screen's state and starts the download worker, which the close box
    // cancels.
    // A firmware fetched from the server is kept in the firmware store at `storeFolder`, where
    // the failure screen looks for one when the download fails (none: no store).
    void StartDownload(DownloadRequest request, std::filesystem::path storeFolder = {});
    // How "Choose a firmware file..." asks for the information file.
    void SetFirmwareChooser(FirmwareChooser chooser) { chooser_ = std::move(chooser); }

    // The wizard timer's tick.
    void OnTimer();
    // Draws the whole screen of the current state into the back buffer and shows it.
    void OnPaint();
    // The wizard button: START (the update sequence), "Confirm" or "FINISH".
    void OnBnClickedWizard();
    // The close box and Esc: end the program on the download, connect, failure and completion
    // screens (a download or a service command is asked to stop first, and the program ends
    // once it has); ignored during the update sequence.
    void ExitWizard();
    // A left click at client point (x, y): toggles the check box inside its area on the
    // connect screen, in every variant.
    void OnLButtonDown(int x, int y);
    // The end of a move of the window: brings back the wizard button on the connect and
    // completion screens while the boot loader's handle is held.
    void OnExitSizeMove();

    // "FINISH", "Confirm", "MPTool" or "START", by the state at the moment of drawing.
    const char* WizardCaption() const;

    // The ways on after a failed download, beside "Confirm" (offline_firmware.cpp): the newest
    // firmware of the store, or an information file of the user's with its firmware beside it.
    // Either leads to the connect screen with that firmware and its checksum.
    void UseStoredFirmware();
    void ChooseFirmwareFile();
    WizardButton* storedButton() const { return storedButton_; }
    WizardButton* chooseButton() const { return chooseButton_; }
    QString StoredCaption() const;

    // The wizard's error box: `text` under `caption`, through the window's presenter.
    int ErrorBox(const char* caption, const char* text);

    // findUsbProduct, with its error box when neither side of the converter is there.
    int FindUsbProduct();
    // Tells what a hidden service command reports, in the command's own box.
    void TellServiceNotice(ServiceNotice notice);
    // Runs a hidden service command on a worker of its own; its boxes come through the
    // presenter. Passed over while a worker uses the converter, and once the program is ending.
    void RunServiceCommand(std::function<void()> command);

    // From START until the programming job's end has been shown.
    bool ProgrammingRuns() const { return programming_.joinable(); }
    // From a service command's start until its end has come back to the window's thread.
    bool ServiceRuns() const { return service_.joinable(); }

    WizardState& state() { return state_; }
    UpdaterDevice& device() { return device_; }
    const DownloadWorker& downloadWorker() const { return worker_; }
    const QImage& screen() const { return screen_; }
    WizardButton* button() const { return button_; }
    const QString& programPath() const { return programPath_; }
    void setProgramPath(const QString& path) { programPath_ = path; }

private:
    // Screens (screens.cpp).
    void Background();
    void Title();
    void StatusPicture(const QString& name);
    void StatusCaption(const char* caption);
    void MessageBar(const char* message);
    void DownloadScreen();
    void ConnectScreen();
    void FailureScreen();
    void UpdateOrCompletionScreen(int state);
    void ShowScreen();

    // The controller (wizard.cpp).
    void FollowDownload();
    void TellIfAccessDenied();
    void ProbeForBootLoader();
    void RunUpdateSequence();
    void StartProgramming();
    std::filesystem::path FirmwareFile() const;
    void ShowProgress(const job::Progress& step);
    void FinishProgramming(const ProgramResult& result);
    void FinishServiceCommand();
    // Whether a worker uses the converter now.
    bool DeviceBusy() const { return ProgrammingRuns() || ServiceRuns(); }
    void TellFileFailure(const firmware::HexImage& file);
    void TellProgramFailure(firmware::ProgramOutcome outcome);
    void ShowWizardButton();
    void HideWizardButton();
    void BringToForeground();
    // The end of the exit procedure: the temporary files, the stop request, the window closed.
    void EndProgram();

    // Firmware from this computer after a failed download (offline_firmware.cpp).
    void CreateOfflineButtons(const QImage& face, const QImage& background);
    void LookUpStoredFirmware();
    void ShowOfflineChoices();
    void HideOfflineChoices();
    void TakeFirmware(const LocalFirmware& firmware, const char* source);

    QDialog& window_;
    diagnostic_log::BoxPresenter presenter_;
    job::LogSink& log_;
    WizardState state_;
    UpdaterDevice device_;
    DownloadWorker worker_;
    QTimer timer_;
    QImage screen_ = NewScreenBuffer();  // the window's device context of the original design
    QImage background_;
    WizardButton* button_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString metaDir_ = QStringLiteral("meta");
    QString programPath_;
    FirmwareChooser chooser_;
    std::filesystem::path storeFolder_;
    // The newest trusted firmware of the store, looked up when the download failed.
    std::optional<StoredFirmware> stored_;
    // The close box was used during the download: the program ends once the worker has.
    bool exitWhenDownloadEnds_ = false;
    // The close box was used during a service command: the exit goes on once it has ended.
    bool exitWhenServiceEnds_ = false;
    WizardButton* storedButton_ = nullptr;
    WizardButton* chooseButton_ = nullptr;
    // How long a converter that this user may not open has been refused, while it is not told.
    hid::AccessSettle accessSettle_{device_.clock()};
    // The workers that use the converter; last, so that they have ended before anything they
    // use goes. Ending the service worker asks the device to stop.
    std::jthread programming_;
    std::jthread service_;
};

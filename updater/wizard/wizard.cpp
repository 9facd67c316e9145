#include "updater/wizard/wizard.h"

#include <QDialog>
#include <QProcess>
#include <QProgressBar>
#include <filesystem>
#include <vector>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"
#include "firmware/device/product.h"
#include "hid/access_check.h"

void DeleteTempFiles() {
    for (const char* file : TEMP_FILES) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

Wizard::Wizard(QDialog& window, diagnostic_log::BoxPresenter presenter, job::LogSink& log,
               clocks::Clock& clock)
    : window_(window), presenter_(std::move(presenter)), log_(log), device_(log, clock) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimer(); });
}

void Wizard::Configure(const QString& programPath, Variants variants, const QString& metaDir) {
    programPath_ = programPath;
    state_.variants = variants;
    metaDir_ = metaDir;
}

void Wizard::CreateButton(const QImage& face, const QImage& background) {
    background_ = background;
    button_ = new WizardButton(
        face, background, [this] { return WizardCaption(); }, &window_);
    button_->move(kWizardButtonX, kWizardButtonY);
    QObject::connect(button_, &QPushButton::clicked, [this] { OnBnClickedWizard(); });
    CreateOfflineButtons(face, background);
}

void Wizard::StartWizardTimer() {
    timer_.start(kWizardTimerMs);
}

void Wizard::StartDownload(DownloadRequest request, std::filesystem::path storeFolder) {
    state_.STATUS_OF_PNG = GUI_SAY_DOWNLOAD;
    storeFolder_ = storeFolder;
    worker_.Start(std::move(request), presenter_, std::move(storeFolder));
}

int Wizard::ErrorBox(const char* caption, const char* text) {
    return diagnostic_log::ErrorBox(presenter_, caption, text);
}

void Wizard::BringToForeground() {
    window_.raise();
    window_.activateWindow();
}

void Wizard::ShowWizardButton() {
    if (button_ == nullptr) return;
    button_->show();
    button_->repaint();
}

void Wizard::HideWizardButton() {
    if (button_ != nullptr) button_->hide();
}

const char* Wizard::WizardCaption() const {
    if (state_.STATUS_OF_PNG == GUI_SAY_COMPLETE) return "FINISH";
    if (state_.STATUS_OF_PNG == GUI_SAY_FAIL) return "Confirm";
    if (state_.variants.mp) return "MPTool";
    return "START";
}

// Follows the download while its screen is shown.
void Wizard::FollowDownload() {
    const int status = worker_.status();
    if (status != DL_OK && status != DL_FAILED) return;
    const DownloadResult& result = worker_.result();
    // The update goes on without the store; the log says why the firmware is not kept there.
    if (const std::optional<std::string>& problem = worker_.storeProblem()) {
        log_.Take({diagnostic_log::words::kFirmwareStore, job::LogKind::Error, *problem});
    }
    // The version is text up to its first NUL, as the converter's host software took it.
    if (result.version) state_.FTP_HEX_VER = result.version->c_str();
    if (result.checksum) state_.CKSUM_FROMFTP = *result.checksum;
    if (status == DL_OK) {
        state_.STATUS_OF_PNG = GUI_SAY_PLUG;
    } else {
        state_.failCode = FAIL_NETWORK;
        state_.STATUS_OF_PNG = GUI_SAY_FAIL;
        LookUpStoredFirmware();
    }
    OnPaint();
}

// A converter the system does not let this user open would keep the connect screen waiting for
// ever: the user is told once which udev rule grants access.
void Wizard::TellIfAccessDenied() {
    if (state_.accessDeniedTold) return;
    const std::vector<hid::HidInterface> denied =
        hid::DeniedConverterInterfaces(device_.Interfaces());
    if (!accessSettle_.Settled(!denied.empty())) return;
    state_.accessDeniedTold = true;  // before the box: the timer goes on ticking while it is open
    const hid::HidInterface& first = denied.front();
    log_.Take({diagnostic_log::words::kAccessCheck, job::LogKind::Denied,
               diagnostic_log::Format("%04x:%04x %s: access denied, granted by %s", first.id.vendor,
                                      first.id.product, first.path.c_str(), hid::kUdevRuleFile)});
    ErrorBox("NOTICE (access)", hid::AccessDeniedText(first).c_str());
}

// One look for the boot loader on the connect screen; a converter seen as a controller
// instead repaints the screen once.
void Wizard::ProbeForBootLoader() {
    if (device_.OpenBootLoader()) {
        state_.bootLoaderFound = true;
        state_.padSeen = false;
        state_.STATUS_OF_PNG = GUI_SAY_PLUG;
        OnPaint();
        ShowWizardButton();
        return;
    }
    const bool padPresent =
        device_.OpenDeviceUsb(hid::VIDPID_MS_PAD.vendor, hid::VIDPID_MS_PAD.product) != nullptr;
    if (padPresent && !state_.padSeen) {
        state_.padSeen = true;
        OnPaint();
    }
    TellIfAccessDenied();
}

// Starts the programming job on the firmware ("tmp.hex" of the working folder, or the one taken
// from this computer); its progress and its end come back through the window's event queue.
void Wizard::StartProgramming() {
    if (progress_ != nullptr) progress_->setValue(0);
    const ProgramRequest request{FirmwareFile(), state_.CKSUM_FROMFTP, nullptr};
    programming_ = std::jthread([this, request](std::stop_token stop) {
        const auto progress = [this](const job::Progress& step) {
            QMetaObject::invokeMethod(
                &timer_, [this, step] { ShowProgress(step); }, Qt::QueuedConnection);
        };
        ProgramResult result = RunProgramJob(device_, request, progress, stop, log_);
        QMetaObject::invokeMethod(
            &timer_, [this, result = std::move(result)] { FinishProgramming(result); },
            Qt::QueuedConnection);
    });
}

std::filesystem::path Wizard::FirmwareFile() const {
    return state_.firmware.empty() ? std::filesystem::path(kFirmwareFileName) : state_.firmware;
}

void Wizard::ShowProgress(const job::Progress& step) {
    state_.STATUS_OF_PNG = step.stage == static_cast<int>(ProgramStage::Programming)
                               ? static_cast<std::int32_t>(step.done)
                               : firmware::kLastProgressStep;
}

// Tells what failed, in the boxes of the update sequence, and shows its end.
void Wizard::FinishProgramming(const ProgramResult& result) {
    programming_.join();  // its last act was to post this
    if (result.outcome == ProgramResult::Outcome::FileFailed) TellFileFailure(result.file);
    if (result.outcome == ProgramResult::Outcome::ProgramFailed) {
        TellProgramFailure(result.programming);
    }
    // Without synchronisation nothing was sent, and the converter's image is as it was.
    if (result.outcome == ProgramResult::Outcome::Restarted) state_.imageFailed = false;
    if (result.ImageFailed()) state_.imageFailed = true;
    if (result.outcome != ProgramResult::Outcome::Restarted) {
        state_.STATUS_OF_PNG = GUI_SAY_FAIL;
        OnPaint();
        return;
    }
    if (!result.bootLoaderRestarted) ErrorBox("ERROR (qa)", "LDROM NOT FOUND");
    state_.STATUS_OF_PNG = GUI_SAY_COMPLETE;  // painted by the next tick
}

void Wizard::TellFileFailure(const firmware::HexImage& file) {
    const bool downloaded = state_.firmware.empty();
    if (file.status == firmware::HexImage::Status::CannotOpen) {
        const std::string shown = downloaded ? ".\\tmp.hex" : FirmwareFile().string();
        ErrorBox("ERROR", ("Fail to load \"" + shown + "\"").c_str());
        return;
    }
    // Nothing of a file that could not be read whole is programmed.
    const std::string text =
        FirmwareFile().string() + " line " + std::to_string(file.line) + ": " + file.error;
    log_.Take({diagnostic_log::words::kProgramming, job::LogKind::Error, text});
    ErrorBox("ERROR", text.c_str());
}

void Wizard::TellProgramFailure(firmware::ProgramOutcome outcome) {
    switch (outcome) {
        case firmware::ProgramOutcome::PacketSumZero:
            ErrorBox("ERROR", "Checksum error! (0)");
            break;
        case firmware::ProgramOutcome::PacketSumMismatch:
            ErrorBox("ERROR", "Checksum error!");
            break;
        case firmware::ProgramOutcome::FinalChecksumMismatch:
            ErrorBox("ERROR", "Final checksum error!");
            break;
        default:
            break;  // the log says what failed
    }
}

int Wizard::FindUsbProduct() {
    const int product = findUsbProduct(device_);
    if (product == PRODUCT_NONE) ErrorBox("ERROR (in findUsb)", "VIDPID Uknow");
    return product;
}

void Wizard::RunServiceCommand(std::function<void()> command) {
    if (DeviceBusy() || exitWhenDownloadEnds_ || exitWhenServiceEnds_) return;
    service_ = std::jthread([this, command = std::move(command)](std::stop_token stop) {
        const std::stop_callback stopDevice(stop, [this] { device_.RequestStop(); });
        command();
        QMetaObject::invokeMethod(
            &timer_, [this] { FinishServiceCommand(); }, Qt::QueuedConnection);
    });
}

void Wizard::FinishServiceCommand() {
    service_.join();  // its last act was to post this
    if (exitWhenServiceEnds_) ExitWizard();
}

void Wizard::TellServiceNotice(ServiceNotice notice) {
    switch (notice) {
        case ServiceNotice::ModelCodeTargetMissing:
            ErrorBox("NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found.");
            break;
        case ServiceNotice::UpgradeIdentityMissing:
            ErrorBox("ERROR (cmd30)", "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND");
            break;
    }
}

void Wizard::RunUpdateSequence() {
    state_.STATUS_OF_PNG = 0;
    if (FindUsbProduct() == PRODUCT_NONE) {
        state_.STATUS_OF_PNG = GUI_SAY_FAIL;
        OnPaint();
        return;
    }
    OnPaint();
    StartWizardTimer();
    StartProgramming();
}

void Wizard::OnTimer() {
    if (exitWhenDownloadEnds_) {
        if (worker_.Ended() && !ServiceRuns()) EndProgram();
        return;
    }
    const int state = state_.STATUS_OF_PNG;
    if (state == GUI_SAY_DOWNLOAD) {
        FollowDownload();
    } else if (state >= GUI_SAY_FAIL && state != state_.lastPainted) {
        state_.lastPainted = state;
        BringToForeground();
        OnPaint();
    } else if (state == GUI_SAY_PLUG && !state_.bootLoaderFound && !DeviceBusy()) {
        ProbeForBootLoader();
    }
}

void Wizard::OnBnClickedWizard() {
    switch (state_.STATUS_OF_PNG) {
        case GUI_SAY_PLUG:
            if (!DeviceBusy()) RunUpdateSequence();
            break;
        case GUI_SAY_FAIL:
            HideWizardButton();
            HideOfflineChoices();
            if (state_.failCode != 0) {
                ExitWizard();
                break;
            }
            state_.bootLoaderFound = false;
            state_.STATUS_OF_PNG = GUI_SAY_PLUG;
            OnPaint();
            break;
        case GUI_SAY_COMPLETE:
            if (state_.variants.mp) {
                QProcess::startDetached(programPath_, {});
            } else {
                DeleteTempFiles();
            }
            ExitWizard();
            break;
        default:
            break;
    }
}

void Wizard::ExitWizard() {
    const int state = state_.STATUS_OF_PNG;
    const bool downloading = state == GUI_SAY_DOWNLOAD;
    if (!downloading && state != GUI_SAY_PLUG && state != GUI_SAY_FAIL &&
        state != GUI_SAY_COMPLETE) {
        return;
    }
    // During the download no update has begun: the download stops, nothing is sent, and the
    // program ends on the first tick after the worker (and any service command) has; a worker
    // may be waiting for a box that only this thread can show, so none is waited for here.
    if (downloading) {
        worker_.RequestCancel();
        service_.request_stop();
        exitWhenDownloadEnds_ = true;
        return;
    }
    // A service command's waits end at their next step; the converter is left to it until then,
    // and the exit goes on once its end has come back here.
    if (ServiceRuns()) {
        service_.request_stop();
        exitWhenServiceEnds_ = true;
        return;
    }
    // A converter left in its boot loader is sent back to its application, unless the image it
    // holds failed: that one stays in its boot loader for another try.
    if (state_.imageFailed) {
        log_.Take({diagnostic_log::words::kWizardExit, job::LogKind::Milestone,
                   "The converter stays in its boot loader: the image programmed last failed."});
    } else if (device_.OpenBootLoader()) {
        device_.isp().RunApRom();
    }
    EndProgram();
}

void Wizard::EndProgram() {
    if (!state_.variants.mp) DeleteTempFiles();
    device_.RequestStop();  // a service command still waiting for the converter gives up
    window_.done(QDialog::Rejected);
}

void Wizard::OnLButtonDown(int x, int y) {
    if (state_.STATUS_OF_PNG != GUI_SAY_PLUG || !InCompatCheckBox(x, y)) return;
    state_.compatChecked = !state_.compatChecked;
    DrawCompatCheckBox(screen_, metaDir_, state_.compatChecked);
    ShowScreen();
}

void Wizard::OnExitSizeMove() {
    if ((state_.STATUS_OF_PNG == GUI_SAY_PLUG || state_.STATUS_OF_PNG == GUI_SAY_COMPLETE) &&
        !DeviceBusy() && device_.HasBootLoader()) {
        ShowWizardButton();
    }
}

#include "updater/wizard/wizard.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QProgressBar>
#include <filesystem>
#include <vector>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"
#include "firmware/device/device_words.h"
#include "firmware/device/product.h"
#include "hid/access_check.h"

namespace updater {

using namespace firmware;

void DeleteTempFiles() {
    for (const char* file : TEMP_FILES) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

Wizard::Wizard(QDialog& window, diagnostic_log::BoxPresenter presenter, job::LogSink& log,
               clocks::Clock& clock)
    : window_(window),
      presenter_(std::move(presenter)),
      log_(log),
      device_(log, clock),
      jobs_(&window) {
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

diagnostic_log::BoxPresenter Wizard::BoxesOf(const job::Context& context) {
    return [this, stop = context.cancel](const diagnostic_log::MessageBoxRequest& request) {
        return jobs_.Ask<int>(
            stop, [this, request] { return presenter_(request); }, 0);
    };
}

void Wizard::StartDownload(DownloadRequest request, std::filesystem::path storeFolder) {
    state_.screen = Screen::Download;
    storeFolder_ = storeFolder;
    jobs_.Start(
        [this, request = std::move(request),
         storeFolder = std::move(storeFolder)](const job::Context& context) {
            return DownloadFirmware(request, storeFolder, context, BoxesOf(context));
        },
        [this](job::Result<FetchedFirmware> result) { FinishDownload(std::move(result)); }, {},
        log_);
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
    if (state_.screen == Screen::Complete) return "FINISH";
    if (state_.screen == Screen::Failure) return "Confirm";
    if (state_.variants.mp) return "MPTool";
    return "START";
}

QPushButton* Wizard::ButtonForKeys() const {
    for (WizardButton* shown : {button_, storedButton_, chooseButton_}) {
        if (shown != nullptr && shown->isVisible() && shown->hasFocus()) return shown;
    }
    if (button_ != nullptr && button_->isVisible()) return button_;
    return nullptr;
}

// The download's end, on its screen: the connect screen with what it found, or the failure
// screen with the firmware of this computer on offer.
void Wizard::FinishDownload(job::Result<FetchedFirmware> result) {
    if (!result) {
        state_.failCode = FAIL_NETWORK;
        state_.screen = Screen::Failure;
        LookUpStoredFirmware();
        OnPaint();
        return;
    }
    const FetchedFirmware& fetched = *result;
    // The update goes on without the store; the log says why the firmware is not kept there.
    if (fetched.storeProblem) {
        log_.Take(
            {diagnostic_log::words::kFirmwareStore, job::LogKind::Error, *fetched.storeProblem});
    }
    // The version is text up to its first NUL, as the converter's host software took it.
    if (fetched.download.version) state_.FTP_HEX_VER = fetched.download.version->c_str();
    if (fetched.download.checksum) state_.CKSUM_FROMFTP = *fetched.download.checksum;
    state_.screen = Screen::Connect;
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
        state_.screen = Screen::Connect;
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
// from this computer); its boxes, progress and end come back through the job host.
void Wizard::StartProgramming() {
    if (progress_ != nullptr) progress_->setValue(0);
    const ProgramRequest request{FirmwareFile(), state_.CKSUM_FROMFTP, nullptr};
    jobs_.Start(
        [this, request](const job::Context& context) {
            return RunProgramJob(device_, request, context, BoxesOf(context));
        },
        [this](const job::Result<Programmed>& result) { FinishProgramming(result); },
        [this](const job::Progress& step) { ShowProgress(step); }, log_);
}

std::filesystem::path Wizard::FirmwareFile() const {
    return state_.firmware.empty() ? std::filesystem::path(kFirmwareFileName) : state_.firmware;
}

void Wizard::ShowProgress(const job::Progress& step) {
    state_.progressStep = step.stage == static_cast<int>(ProgramStage::Programming)
                              ? static_cast<int>(step.done)
                              : kLastProgressStep;
}

// The job has told what failed in its boxes; the screen shows its end.
void Wizard::FinishProgramming(const job::Result<Programmed>& result) {
    if (result) {
        state_.imageFailed = false;
        state_.screen = Screen::Complete;  // painted by the next tick
        return;
    }
    if (ImageMayBeBroken(result.error())) state_.imageFailed = true;
    state_.screen = Screen::Failure;
    OnPaint();
}

void Wizard::RunServiceCommand(ServiceCommand command) {
    // What the command has to tell, it tells in its boxes; the log holds the rest.
    jobs_.Start(
        [this, command = std::move(command)](const job::Context& context) {
            return command(device_, context, BoxesOf(context));
        },
        [](const job::Result<job::Done>&) {}, {}, log_);
}

void Wizard::RunUpdateSequence() {
    state_.screen = Screen::Update;
    state_.progressStep = 0;
    if (FindUsbProduct(device_, presenter_) == PRODUCT_NONE) {
        state_.screen = Screen::Failure;
        OnPaint();
        return;
    }
    OnPaint();
    StartWizardTimer();
    StartProgramming();
}

void Wizard::OnTimer() {
    const Screen screen = state_.screen;
    const View shown = state_.Shown();
    const bool repaintsByTick =
        screen == Screen::Failure || screen == Screen::Update || screen == Screen::Complete;
    // Each new progress step, the completion screen, and the failure screen once more after it
    // was reached.
    if (repaintsByTick && shown != state_.lastPainted) {
        state_.lastPainted = shown;
        BringToForeground();
        OnPaint();
    } else if (screen == Screen::Connect && !state_.bootLoaderFound && !jobs_.Running()) {
        ProbeForBootLoader();
    }
}

void Wizard::OnBnClickedWizard() {
    switch (state_.screen) {
        case Screen::Connect:
            if (!jobs_.Running()) RunUpdateSequence();
            break;
        case Screen::Failure:
            HideWizardButton();
            HideOfflineChoices();
            if (state_.failCode != 0) {
                ExitWizard();
                break;
            }
            state_.bootLoaderFound = false;
            state_.screen = Screen::Connect;
            OnPaint();
            break;
        case Screen::Complete:
            if (state_.variants.mp) {
                QProcess::startDetached(programPath_, {});
            } else {
                DeleteTempFiles();
            }
            ExitWizard();
            break;
        case Screen::Download:
        case Screen::Update:
            break;
    }
}

void Wizard::ExitWizard() {
    // During the update sequence the window cannot be closed.
    if (state_.screen == Screen::Update) return;
    // A download or a service command is stopped (its waits end at their next step) and waited
    // for; the exit goes on once it has ended.
    jobs_.RequestClose([this] { LeaveTheConverterAndEnd(); });
}

void Wizard::LeaveTheConverterAndEnd() {
    // During the download no update has begun: nothing is sent.
    if (state_.screen != Screen::Download) {
        // A converter left in its boot loader is sent back to its application, unless the
        // image it holds failed: that one stays in its boot loader for another try.
        if (state_.imageFailed) {
            log_.Take({diagnostic_log::words::kWizardExit, job::LogKind::Milestone,
                       "The converter stays in its boot loader: the image programmed last "
                       "failed."});
        } else if (device_.OpenBootLoader()) {
            device_.isp().RunApRom();
        }
    }
    EndProgram();
}

void Wizard::EndProgram() {
    if (!state_.variants.mp) DeleteTempFiles();
    window_.done(QDialog::Rejected);
}

void Wizard::OnLButtonDown(int x, int y) {
    if (state_.screen != Screen::Connect || !InCompatCheckBox(x, y)) return;
    state_.compatChecked = !state_.compatChecked;
    DrawCompatCheckBox(screen_, metaDir_, state_.compatChecked);
    ShowScreen();
}

void Wizard::OnExitSizeMove() {
    if ((state_.screen == Screen::Connect || state_.screen == Screen::Complete) &&
        !jobs_.Running() && device_.HasBootLoader()) {
        ShowWizardButton();
    }
}

}  // namespace updater

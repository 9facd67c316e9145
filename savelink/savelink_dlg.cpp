#include "savelink/savelink_dlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <condition_variable>
#include <mutex>

#include "card/card_load.h"
#include "hid/access_check.h"
#include "savelink/card_panel.h"
#include "savelink/qt_path.h"
#include "savelink/transfer_messages.h"

namespace {

const QString kCaption = QStringLiteral("Corvan Dreamcast VMU Save/Load Tool");
const QString kInstructionText = QStringLiteral(
    "Connect the Tessel device to the PC,\n and then press the D-pad UP and Start button \n to "
    "switch to the function setting device.");

// 321 x 78 dialog units of an 8-point dialog font: 1.5 pixels across, 1.625 down per unit.
constexpr QSize kClientSize{482, 127};
constexpr QRect kSaveButtonPlace{100, 40, 110, 38};
constexpr QRect kLoadButtonPlace{265, 40, 110, 38};
constexpr QRect kProgressPlace{100, 90, 275, 25};
constexpr QRect kInstructionPlace{62, 33, 347, 60};
// The card panel, below the transfer controls; the window grows to hold it.
constexpr QRect kCardPanelPlace{0, kClientSize.height(), kClientSize.width(), 300};
// Above the buttons: the backup box while idle, the step of a load while it runs.
constexpr QRect kStepPlace{100, 10, 275, 24};
constexpr int kLastBlock = static_cast<int>(kCardBlocks) - 1;

// The program's name: its file name without extension.
QString ProgramName() {
    return QCoreApplication::applicationName();
}

QString ProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

QSettings Settings() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

std::filesystem::path Backups() {
    return BackupFolder(
        PathOf(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
}

QString FileName(const std::filesystem::path& file) {
    return QString::fromStdString(file.filename().string());
}

}  // namespace

CSavelinkDlg::CSavelinkDlg(SavelinkPresenter& presenter, CardPanelPresenter& cardPresenter,
                           QWidget* parent, clocks::Clock& clock)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      saveButton_(new QPushButton(QStringLiteral("Save to PC"), this)),
      loadButton_(new QPushButton(QStringLiteral("Load from PC"), this)),
      progress_(new QProgressBar(this)),
      instruction_(new QLabel(this)),
      cardPanel_(new CardPanel(presenter, cardPresenter, this)),
      backupBox_(new QCheckBox(QStringLiteral("Back up the card before each load"), this)),
      stepText_(new QLabel(this)),
      accessSettle_(clock),
      accessSettleTimer_(this) {
    saveButton_->setObjectName(kSaveButtonName);
    loadButton_->setObjectName(kLoadButtonName);
    progress_->setObjectName(kProgressBarName);
    instruction_->setObjectName(kInstructionName);
    backupBox_->setObjectName(kBackupBoxName);
    stepText_->setObjectName(kStepTextName);
    backupBox_->setGeometry(kStepPlace);
    stepText_->setGeometry(kStepPlace);
    stepText_->hide();
    backupBox_->setChecked(Settings().value(QString::fromLatin1(kBackupSetting), true).toBool());
    connect(backupBox_, &QCheckBox::toggled,
            [](bool on) { Settings().setValue(QString::fromLatin1(kBackupSetting), on); });
    saveButton_->setDefault(true);
    progress_->setTextVisible(false);
    instruction_->setAlignment(Qt::AlignCenter);
    instruction_->setFont(QFont(QStringLiteral("Arial"), 9));
    instruction_->setGeometry(kInstructionPlace);
    setWindowTitle(kCaption);
    cardPanel_->setGeometry(kCardPanelPlace);
    resize(kClientSize.width(), kClientSize.height() + kCardPanelPlace.height());
    doneTimer_.setSingleShot(true);
    doneTimer_.setInterval(kTransferDoneDelay);
    connect(&doneTimer_, &QTimer::timeout, this, &CSavelinkDlg::TransferDoneProc);
    accessSettleTimer_.setSingleShot(true);
    accessSettleTimer_.setObjectName(kAccessSettleTimerName);
    connect(&accessSettleTimer_, &QTimer::timeout, this, &CSavelinkDlg::LookAgainAtRefusal);
    connect(saveButton_, &QPushButton::clicked, this, &CSavelinkDlg::OnSaveToPC);
    connect(loadButton_, &QPushButton::clicked, this, &CSavelinkDlg::OnLoadFromPC);
    OnInitDialog();
}

CSavelinkDlg::~CSavelinkDlg() {
    watcher_.reset();
    // Before the channel and the files it uses go; a write under way is finished first.
    if (job_.joinable()) {
        job_.request_stop();
        job_.join();
    }
}

void CSavelinkDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/savelink/savelink-icon.png")));
    instruction_->setText(kInstructionText);
    saveButton_->setGeometry(kSaveButtonPlace);
    loadButton_->setGeometry(kLoadButtonPlace);
    progress_->setGeometry(kProgressPlace);
    progress_->setRange(0, kLastBlock);
    progress_->setValue(0);

    cardDevice_ = FindVmuDevice();
    ShowConverterPresent(cardDevice_ != nullptr);
    progress_->hide();
    // Once the window is up, so that the box stands over it.
    if (!cardDevice_) QTimer::singleShot(0, this, &CSavelinkDlg::TellIfAccessDenied);

    watcher_ = std::make_unique<hid::DeviceWatcher>(
        [this](const hid::DeviceEvent& event) {
            QMetaObject::invokeMethod(
                this, [this, event] { OnDeviceChange(event); }, Qt::QueuedConnection);
        },
        // Savelink keeps no log of its own: standard error is where this goes.
        [](const std::string& problem) {
            qWarning("Savelink: %s; tried again, at most once a second", problem.c_str());
        });
}

void CSavelinkDlg::SetButtonsEnabled(bool enabled) {
    saveButton_->setEnabled(enabled);
    loadButton_->setEnabled(enabled);
    backupBox_->setEnabled(enabled);
}

void CSavelinkDlg::ShowConverterPresent(bool present) {
    instruction_->setVisible(!present);
    saveButton_->setVisible(present);
    loadButton_->setVisible(present);
    backupBox_->setVisible(present && !loading_);
    stepText_->setVisible(present && loading_);
}

bool CSavelinkDlg::TransferRunning() const {
    return job_.joinable();
}

void CSavelinkDlg::ShowStep(const QString& text) {
    stepText_->setText(text);
    backupBox_->hide();
    stepText_->show();
}

void CSavelinkDlg::OnDeviceChange(const hid::DeviceEvent& event) {
    if (event.kind == hid::DeviceEvent::Kind::Arrival) {
        if (!cardDevice_) {
            if (hid::DeviceHandle found = FindVmuDevice()) {
                cardDevice_ = std::move(found);
                progress_->hide();
                ShowConverterPresent(true);
            } else {
                TellIfAccessDenied();
            }
        }
    } else if (!FindVmuDevice()) {
        // The transfer that uses the handle keeps it until it has ended: it notices the missing
        // converter by itself (its reads fail) and closes the handle at its end.
        if (TransferRunning()) {
            removedDuringTransfer_ = true;
        } else {
            cardDevice_.reset();
        }
        progress_->hide();
        ShowConverterPresent(false);
    }
    emit deviceChangeHandled();
}

void CSavelinkDlg::FollowConverterAfterTransfer() {
    if (!std::exchange(removedDuringTransfer_, false)) return;
    if (hid::DeviceHandle found = FindVmuDevice()) {
        cardDevice_ = std::move(found);
        ShowConverterPresent(true);
    }
}

void CSavelinkDlg::TellIfAccessDenied() {
    if (accessDeniedTold_ || hid::DeniedConverterInterfaces(hid::ListHidInterfaces()).empty())
        return;
    // A converter just plugged in is refused until udev has applied its access rule: it is told
    // only when it is still refused once the system has settled.
    if (!accessSettle_.Settled(true) && !accessSettleTimer_.isActive()) {
        accessSettleTimer_.start(accessSettle_.Remaining());
    }
}

void CSavelinkDlg::LookAgainAtRefusal() {
    const std::vector<hid::HidInterface> denied =
        hid::DeniedConverterInterfaces(hid::ListHidInterfaces());
    if (accessDeniedTold_) return;
    if (!accessSettle_.Settled(!denied.empty())) {
        if (!denied.empty()) accessSettleTimer_.start(accessSettle_.Remaining());
        return;
    }
    accessDeniedTold_ = true;
    presenter_.showMessage({QString::fromStdString(hid::AccessDeniedText(denied.front())),
                            ProgramName(), SavelinkPresenter::Icon::Error, this});
}

void CSavelinkDlg::ShowWindowMessage(const QString& text) {
    presenter_.showMessage({text, ProgramName(), SavelinkPresenter::Icon::None, this});
}

void CSavelinkDlg::OnSaveToPC() {
    cardDevice_ = FindVmuDevice();
    if (!cardDevice_) return;
    const std::optional<QString> chosen = presenter_.chooseSaveFile(this, ProgramFolder());
    if (!chosen) {
        SetButtonsEnabled(true);
        return;
    }
    const std::filesystem::path target = SaveFilePath(PathOf(*chosen));
    saveFile_ = SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value_or("")));
    if (!saveFile_) {
        ShowWindowMessage(QStringLiteral("Can't Create New File"));
        return;
    }
    SetButtonsEnabled(false);
    progress_->setValue(0);
    progress_->show();
    StartJob([this](std::stop_token stop) {
        saveResult_ = SaveCardJob(
            *channel_, *saveFile_, [this](const job::Progress& done) { ShowProgress(done); }, stop,
            job::NullLog());
    });
}

void CSavelinkDlg::StartJob(std::function<void(std::stop_token)> work) {
    channel_ = std::make_unique<hid::HidReportChannel>(cardDevice_.get());
    // The buttons stay disabled until TransferDoneProc has joined the job.
    job_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        work(stop);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!closed_ && !doneTimer_.isActive()) doneTimer_.start();
            },
            Qt::QueuedConnection);
    });
}

void CSavelinkDlg::ShowProgress(const job::Progress& progress) {
    // The bar runs over the blocks; a transfer's end shows as the bar going back to 0.
    if (progress.done >= progress.total) return;
    QMetaObject::invokeMethod(
        this, [this, block = progress.done] { progress_->setValue(static_cast<int>(block)); },
        Qt::QueuedConnection);
}

void CSavelinkDlg::ShowLoadStep(LoadStep step) {
    const auto transfer = [this](const QString& text) {
        ShowStep(text);
        progress_->setValue(0);
        progress_->show();
    };
    switch (step) {
        case LoadStep::Backup:
            transfer(QStringLiteral("Backing up the card..."));
            break;
        case LoadStep::Confirm:
            // No step runs while the player decides.
            stepText_->hide();
            progress_->hide();
            progress_->setValue(0);
            break;
        case LoadStep::Write:
            transfer(QStringLiteral("Writing the card..."));
            break;
        case LoadStep::ReadBack:
            // "Finish" means written and read back the same.
            transfer(QStringLiteral("Checking the card..."));
            break;
        case LoadStep::Open:
        case LoadStep::Check:
        case LoadStep::Connect:
        case LoadStep::Done:
            break;
    }
}

bool CSavelinkDlg::AskOnWindowThread(std::function<bool()> question, std::stop_token stop) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any given;
        std::optional<bool> yes;
    };
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        this,
        [this, answer, question = std::move(question)] {
            const bool yes = !closed_ && question();
            {
                const std::lock_guard lock(answer->mutex);
                answer->yes = yes;
            }
            answer->given.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(answer->mutex);
    return answer->given.wait(lock, stop, [&answer] { return answer->yes.has_value(); }) &&
           *answer->yes;
}

bool CSavelinkDlg::AcceptProblems(const CardFileCheck& check) {
    QString why;
    for (const std::string& problem : check.problems) {
        why += QStringLiteral("\n- ") + QString::fromStdString(problem);
    }
    // A file that fails its check is written only when the player says so, knowing why.
    return presenter_.ask(this, QStringLiteral("%1 does not look like a good card:%2\n\n"
                                               "Write it to the card anyway?")
                                    .arg(FileName(loadFile_), why));
}

bool CSavelinkDlg::ConfirmWrite(const LoadConfirmation& confirmation) {
    const QString card = confirmation.backup.empty()
                             ? QStringLiteral("Everything on the card now will be replaced.")
                             : QStringLiteral("The card holds %1 saves now; they will be replaced.")
                                   .arg(confirmation.cardSaves.value_or(0));
    return presenter_.ask(this, QStringLiteral("Write %1 to the card?\nThe file holds %2 saves. %3")
                                    .arg(FileName(confirmation.file))
                                    .arg(confirmation.fileSaves)
                                    .arg(card));
}

void CSavelinkDlg::TransferDoneProc() {
    progress_->hide();
    progress_->setValue(0);
    job_.join();  // it has ended by now
    writing_ = false;
    channel_.reset();
    if (loading_) {
        LoadDone();
    } else {
        SaveDone();
    }
    emit transferEnded();
}

void CSavelinkDlg::SaveDone() {
    cardDevice_.reset();
    const TransferOutcome outcome = saveResult_->outcome;
    saveResult_.reset();
    const std::filesystem::path partial = saveFile_->partialPath();
    const QString saved = QString::fromStdString(saveFile_->target().string());
    const QString fileError = QString::fromStdString(saveFile_->error());
    saveFile_.reset();
    SetButtonsEnabled(true);
    FollowConverterAfterTransfer();

    SavelinkPresenter::Message message{QString(), std::nullopt, SavelinkPresenter::Icon::Error,
                                       nullptr};
    switch (outcome) {
        case TransferOutcome::Finished:
            message.text = QStringLiteral("Finish");
            message.caption = QStringLiteral("OK");
            message.icon = SavelinkPresenter::Icon::None;
            cardPanel_->showFile(saved);
            break;
        case TransferOutcome::FileError:
            message.text = QStringLiteral("Can't Write Save File (%1)").arg(fileError);
            break;
        case TransferOutcome::ChecksumError:
        case TransferOutcome::ReadError:
        case TransferOutcome::Disconnected:
        case TransferOutcome::WriteError:  // not an outcome of a read
        case TransferOutcome::Cancelled:   // only when the window closes, which shows nothing
            message.text = ReadFailureText(outcome) + DisconnectedNote(outcome);
            break;
    }
    // The player learns where what was read is kept.
    if (!partial.empty()) {
        message.text += QStringLiteral("\nWhat was read is kept in %1")
                            .arg(QString::fromStdString(partial.string()));
    }
    presenter_.showMessage(message);
}

void CSavelinkDlg::OnLoadFromPC() {
    cardDevice_ = FindVmuDevice();
    if (!cardDevice_) return;
    SetButtonsEnabled(false);
    const std::optional<QString> chosen = presenter_.chooseOpenFile(this, ProgramFolder());
    if (!chosen) {
        SetButtonsEnabled(true);
        cardDevice_.reset();
        return;
    }
    loading_ = true;
    loadFile_ = PathOf(*chosen);
    // Pruned only once the player has said yes, so that a No leaves the backups as they were.
    const CardLoadPlan plan{loadFile_, backupBox_->isChecked(), Backups(),
                            BackupPruning::AfterConfirmation};
    StartJob([this, plan](std::stop_token stop) {
        CardLoadHooks hooks;
        hooks.acceptProblems = [this, stop](const CardFileCheck& check) {
            return AskOnWindowThread([this, check] { return AcceptProblems(check); }, stop);
        };
        hooks.connect = [this] { return channel_.get(); };
        hooks.confirm = [this, stop](const LoadConfirmation& confirmation) {
            return AskOnWindowThread([this, confirmation] { return ConfirmWrite(confirmation); },
                                     stop);
        };
        hooks.step = [this](LoadStep step) {
            if (step == LoadStep::Write) writing_ = true;
            if (step == LoadStep::ReadBack) writing_ = false;
            QMetaObject::invokeMethod(
                this, [this, step] { ShowLoadStep(step); }, Qt::QueuedConnection);
        };
        loadResult_ = LoadCardJob(
            plan, hooks, [this](const job::Progress& done) { ShowProgress(done); }, stop,
            job::NullLog());
    });
}

void CSavelinkDlg::LoadDone() {
    const CardLoadResult result = std::move(*loadResult_);
    loadResult_.reset();
    // A close asked for during the write closes the window now that the write is over.
    if (closeAfterJob_) {
        EndLoad(QString());
        OnClose();
        return;
    }
    EndLoad(LoadEndText(result, FileName(loadFile_)));
}

void CSavelinkDlg::EndLoad(const QString& message) {
    loading_ = false;
    stepText_->hide();
    SetButtonsEnabled(true);
    progress_->hide();
    cardDevice_.reset();
    ShowConverterPresent(instruction_->isHidden());
    FollowConverterAfterTransfer();
    if (!message.isEmpty()) ShowWindowMessage(message);
}

void CSavelinkDlg::reject() {
    OnClose();
}

void CSavelinkDlg::OnClose() {
    if (job_.joinable()) {
        job_.request_stop();
        // A card write is not cut off half-way, which would leave the card half old, half new:
        // the job stops once it is over, and the window closes then.
        if (writing_) {
            closeAfterJob_ = true;
            return;
        }
        job_.join();  // a read stops within one short read, a question at once
    }
    closed_ = true;
    watcher_.reset();
    doneTimer_.stop();
    QDialog::reject();
}

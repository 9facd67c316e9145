#include "savelink/savelink_dlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include "hid/access_check.h"
#include "savelink/card_load.h"
#include "savelink/card_panel.h"
#include "savelink/qt_path.h"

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

// The message of a card read that did not finish.
QString ReadFailure(TransferOutcome outcome) {
    return outcome == TransferOutcome::ChecksumError ? QStringLiteral("Check Sum Error")
                                                     : QStringLiteral("VMU Read Error");
}

// Where the card as it was before a write is, for the messages of a failed write.
QString BackupNote(const std::filesystem::path& backup) {
    return backup.empty() ? QString()
                          : QStringLiteral("\nThe card as it was before is in %1")
                                .arg(QString::fromStdString(backup.string()));
}

}  // namespace

CSavelinkDlg::CSavelinkDlg(SavelinkPresenter& presenter, CardPanelPresenter& cardPresenter,
                           QWidget* parent, Clock& clock)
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
    readerRun_ = false;
    if (readerThread_.joinable()) readerThread_.join();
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

    watcher_ = std::make_unique<DeviceWatcher>(
        [this](const DeviceEvent& event) {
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
    backupBox_->setVisible(present && !load_);
    stepText_->setVisible(present && load_);
}

bool CSavelinkDlg::TransferRunning() const {
    return writing_ || readerThread_.joinable() || load_;
}

void CSavelinkDlg::ShowStep(const QString& text) {
    stepText_->setText(text);
    backupBox_->hide();
    stepText_->show();
}

void CSavelinkDlg::OnDeviceChange(const DeviceEvent& event) {
    if (event.kind == DeviceEvent::Kind::Arrival) {
        if (!cardDevice_) {
            if (DeviceHandle found = FindVmuDevice()) {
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
    if (DeviceHandle found = FindVmuDevice()) {
        cardDevice_ = std::move(found);
        ShowConverterPresent(true);
    }
}

void CSavelinkDlg::TellIfAccessDenied() {
    if (accessDeniedTold_ || DeniedConverterInterfaces(ListHidInterfaces()).empty()) return;
    // A converter just plugged in is refused until udev has applied its access rule: it is told
    // only when it is still refused once the system has settled.
    if (!accessSettle_.Settled(true) && !accessSettleTimer_.isActive()) {
        accessSettleTimer_.start(accessSettle_.Remaining());
    }
}

void CSavelinkDlg::LookAgainAtRefusal() {
    const std::vector<HidInterface> denied = DeniedConverterInterfaces(ListHidInterfaces());
    if (accessDeniedTold_) return;
    if (!accessSettle_.Settled(!denied.empty())) {
        if (!denied.empty()) accessSettleTimer_.start(accessSettle_.Remaining());
        return;
    }
    accessDeniedTold_ = true;
    presenter_.showMessage({QString::fromStdString(AccessDeniedText(denied.front())), ProgramName(),
                            SavelinkPresenter::Icon::Error, this});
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
    StartCardRead(ReadPurpose::Save);
}

void CSavelinkDlg::StartCardRead(ReadPurpose purpose) {
    readPurpose_ = purpose;
    SetButtonsEnabled(false);
    channel_ = std::make_unique<HidReportChannel>(cardDevice_.get());
    CardReader::Sink sink =
        purpose == ReadPurpose::Save
            ? [this](std::span<const std::uint8_t> payload) { return saveFile_->append(payload); }
            : CollectInto(readCard_);
    reader_ = std::make_unique<CardReader>(*channel_, std::move(sink), [this](unsigned block) {
        QMetaObject::invokeMethod(
            progress_, [this, block] { progress_->setValue(static_cast<int>(block)); },
            Qt::QueuedConnection);
    });
    progress_->setValue(0);
    progress_->show();
    reader_->begin();
    // No reader runs now: the buttons stay disabled until TransferDoneProc has joined it.
    readerRun_ = true;
    readerThread_ = std::thread([this] { ReaderThreadProc(); });
}

void CSavelinkDlg::ReaderThreadProc() {
    std::optional<TransferOutcome> outcome = RunCardRead(*reader_, *channel_, readerRun_);
    if (!outcome) {
        // The window is closing; what a save read got stays in the partial file.
        if (saveFile_) saveFile_->close();
        return;
    }
    if (readPurpose_ == ReadPurpose::Save) {
        if (*outcome == TransferOutcome::Finished) {
            if (!saveFile_->commit()) outcome = TransferOutcome::FileError;
        } else {
            saveFile_->close();
        }
        fileError_ = saveFile_->error();
    } else if (readPurpose_ == ReadPurpose::Backup && *outcome == TransferOutcome::Finished) {
        // Stored here, so that a slow disk does not hold the window up.
        backup_ = StoreBackup(Backups(), std::span<const std::uint8_t, kCardBytes>(readCard_),
                              std::chrono::system_clock::now());
    }
    outcome_ = *outcome;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!closed_ && !doneTimer_.isActive()) doneTimer_.start();
        },
        Qt::QueuedConnection);
}

void CSavelinkDlg::TransferDoneProc() {
    progress_->hide();
    progress_->setValue(0);
    readerThread_.join();  // it has ended by now
    readerRun_ = false;
    reader_.reset();
    channel_.reset();
    if (readPurpose_ == ReadPurpose::Backup) {
        BackupDone();
        return;
    }
    if (readPurpose_ == ReadPurpose::ReadBack) {
        ReadBackDone();
        return;
    }
    cardDevice_.reset();
    const std::filesystem::path partial = saveFile_->partialPath();
    const QString saved = QString::fromStdString(saveFile_->target().string());
    saveFile_.reset();
    SetButtonsEnabled(true);
    FollowConverterAfterTransfer();

    SavelinkPresenter::Message message{QString(), std::nullopt, SavelinkPresenter::Icon::Error,
                                       nullptr};
    switch (outcome_) {
        case TransferOutcome::Finished:
            message.text = QStringLiteral("Finish");
            message.caption = QStringLiteral("OK");
            message.icon = SavelinkPresenter::Icon::None;
            cardPanel_->showFile(saved);
            break;
        case TransferOutcome::FileError:
            message.text = QStringLiteral("Can't Write Save File (%1)")
                               .arg(QString::fromStdString(fileError_));
            break;
        case TransferOutcome::ChecksumError:
        case TransferOutcome::ReadError:
        case TransferOutcome::WriteError:  // not an outcome of a read
            message.text = ReadFailure(outcome_);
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
    LoadedCard loaded = LoadCardImage(PathOf(*chosen));
    if (loaded.status != LoadedCard::Status::Loaded) {
        // Nothing has been sent; the player learns why.
        SetButtonsEnabled(true);
        cardDevice_.reset();
        ShowWindowMessage(
            loaded.status == LoadedCard::Status::TooShort
                ? QStringLiteral("File Too Short\nA card image holds %1 bytes.").arg(kCardBytes)
                : QStringLiteral("Can't Open File\n%1: %2")
                      .arg(QFileInfo(*chosen).fileName(), QString::fromStdString(loaded.error)));
        return;
    }

    load_ = Load{PathOf(*chosen), std::move(loaded.image), 0};
    const CardFileCheck check =
        CheckCardFile(load_->file, std::span<const std::uint8_t, kCardBytes>(load_->image));
    load_->saves = check.saves;
    if (!check.problems.empty()) {
        QString why;
        for (const std::string& problem : check.problems) {
            why += QStringLiteral("\n- ") + QString::fromStdString(problem);
        }
        // A file that fails its check is written only when the player says so, knowing why.
        if (!presenter_.ask(this, QStringLiteral("%1 does not look like a good card:%2\n\n"
                                                 "Write it to the card anyway?")
                                      .arg(FileName(load_->file), why))) {
            EndLoad(QString());
            return;
        }
    }
    backup_ = StoredBackup{};
    if (backupBox_->isChecked()) {
        ShowStep(QStringLiteral("Backing up the card..."));
        StartCardRead(ReadPurpose::Backup);
        return;
    }
    ConfirmAndWrite();
}

void CSavelinkDlg::BackupDone() {
    if (outcome_ != TransferOutcome::Finished) {
        EndLoad(QStringLiteral("Backup Failed (%1)\nNothing was written to the card.")
                    .arg(ReadFailure(outcome_)));
        return;
    }
    if (backup_.file.empty()) {
        EndLoad(QStringLiteral("Can't Store Backup (%1)\nNothing was written to the card.")
                    .arg(QString::fromStdString(backup_.error)));
        return;
    }
    ConfirmAndWrite();
}

void CSavelinkDlg::ConfirmAndWrite() {
    stepText_->hide();  // no step runs while the player decides
    const QString card =
        backup_.file.empty()
            ? QStringLiteral("Everything on the card now will be replaced.")
            : QStringLiteral("The card holds %1 saves now; they will be replaced.")
                  .arg(SavesOnCard(std::span<const std::uint8_t, kCardBytes>(readCard_)));
    if (!presenter_.ask(this, QStringLiteral("Write %1 to the card?\nThe file holds %2 saves. %3")
                                  .arg(FileName(load_->file))
                                  .arg(load_->saves)
                                  .arg(card))) {
        // The card stays as it is, so its backup would only take an older one's place. One
        // that cannot be removed stays: it is the card as it is, like the newest backup.
        std::error_code kept;
        if (!backup_.file.empty()) std::filesystem::remove(backup_.file, kept);
        EndLoad(QString());
        return;
    }
    if (!backup_.file.empty()) PruneBackups(Backups());

    ShowStep(QStringLiteral("Writing the card..."));
    writing_ = true;
    progress_->setValue(0);
    progress_->show();
    HidReportChannel channel(cardDevice_.get());
    const TransferOutcome outcome = CardWriter().writeCard(
        channel, std::span<const std::uint8_t, kCardBytes>(load_->image), [this](unsigned block) {
            progress_->setValue(static_cast<int>(block));
            // Keeps the window painted; clicks and keys wait until the write is over.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    writing_ = false;
    // A close asked for during the write closes the window now that the write is over.
    if (closeAfterWrite_) {
        EndLoad(QString());
        OnClose();
        return;
    }
    if (outcome != TransferOutcome::Finished) {
        EndLoad(QStringLiteral("Write Error") + BackupNote(backup_.file));
        return;
    }
    // "Finish" means written and read back the same.
    ShowStep(QStringLiteral("Checking the card..."));
    StartCardRead(ReadPurpose::ReadBack);
}

void CSavelinkDlg::ReadBackDone() {
    if (outcome_ != TransferOutcome::Finished) {
        EndLoad(QStringLiteral("Write Error\nThe card could not be read back (%1).")
                    .arg(ReadFailure(outcome_)) +
                BackupNote(backup_.file));
        return;
    }
    const std::optional<unsigned> differs =
        FirstDifferentBlock(std::span<const std::uint8_t, kCardBytes>(load_->image),
                            std::span<const std::uint8_t, kCardBytes>(readCard_));
    if (differs) {
        EndLoad(QStringLiteral("Write Error\nBlock %1 of the card differs from the file.")
                    .arg(*differs) +
                BackupNote(backup_.file));
        return;
    }
    EndLoad(QStringLiteral("Finish"));
}

void CSavelinkDlg::EndLoad(const QString& message) {
    load_.reset();
    readCard_.clear();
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
    // A card write is not cut off half-way, which would leave the card half old, half new: the
    // window closes once it is over.
    if (writing_) {
        closeAfterWrite_ = true;
        return;
    }
    closed_ = true;
    watcher_.reset();
    if (readerThread_.joinable()) {
        readerRun_ = false;  // the reader stops within one short read
        readerThread_.join();
    }
    doneTimer_.stop();
    QDialog::reject();
}

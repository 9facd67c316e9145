#include "savelink/savelink_dlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <ctime>

#include "card/card_file.h"
#include "card/card_load.h"
#include "card/card_words.h"
#include "card/local_date.h"
#include "hid/access_check.h"
#include "savelink/card_panel.h"
#include "savelink/card_steps.h"
#include "savelink/core_text.h"
#include "savelink/qt_path.h"

namespace savelink {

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
// The card panel, below the transfer controls; the window grows to hold its two cards side by
// side.
constexpr QRect kCardPanelPlace{0, kClientSize.height(), 900, 420};
// Above the buttons: the backup box while idle, the step of a load while it runs.
constexpr QRect kStepPlace{100, 10, 275, 24};
constexpr int kLastBlock = static_cast<int>(card::kCardBlocks) - 1;

// The program's name: its file name without extension.
QString ProgramName() {
    return QCoreApplication::applicationName();
}

QSettings Settings() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

std::filesystem::path Backups() {
    return card::BackupFolder(
        PathOf(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
}

// A file (or a link to one) that a save would replace; a folder of the name is refused as a
// target anyway.
bool IsFileThere(const std::filesystem::path& file) {
    std::error_code unknown;
    const std::filesystem::file_status status = std::filesystem::status(file, unknown);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

QString FileName(const std::filesystem::path& file) {
    return PathText(file.filename());
}

QString BoxText(const card::Telling& telling) {
    return QString::fromStdString(telling.BoxText());
}

// The first file among what is dragged or dropped on the window; empty when there is none.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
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
    resize(kCardPanelPlace.width(), kClientSize.height() + kCardPanelPlace.height());
    accessSettleTimer_.setSingleShot(true);
    accessSettleTimer_.setObjectName(kAccessSettleTimerName);
    connect(&accessSettleTimer_, &QTimer::timeout, this, &CSavelinkDlg::LookAgainAtRefusal);
    connect(saveButton_, &QPushButton::clicked, this, [this] { OnSaveToPC(); });
    connect(loadButton_, &QPushButton::clicked, this, [this] { OnLoadFromPC(); });
    connect(&host_, &job_host::JobHost::jobEnded, this, &CSavelinkDlg::transferEnded);
    // The panel's cards as the transfers' files, and its work on the converter's card between
    // them.
    connect(cardPanel_, &CardPanel::saveToPcInto, this, &CSavelinkDlg::OnSaveToPC);
    connect(cardPanel_, &CardPanel::loadFromPcFrom, this, &CSavelinkDlg::OnLoadFromPC);
    connect(cardPanel_, &CardPanel::converterBusy, this,
            [this](bool busy) { SetButtonsEnabled(!busy); });
    setAcceptDrops(true);
    OnInitDialog();
}

CSavelinkDlg::~CSavelinkDlg() {
    // Before the host stops a job: no device change comes in meanwhile.
    watcher_.reset();
}

void CSavelinkDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/savelink/savelink-icon.png")));
    instruction_->setText(kInstructionText);
    saveButton_->setGeometry(kSaveButtonPlace);
    loadButton_->setGeometry(kLoadButtonPlace);
    progress_->setGeometry(kProgressPlace);
    progress_->setRange(0, kLastBlock);
    progress_->setValue(0);

    cardDevice_ = card::FindVmuDevice();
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
    TellPanelOfConverter();
}

void CSavelinkDlg::TellPanelOfConverter() {
    cardPanel_->SetConverter(!saveButton_->isHidden(), saveButton_->isEnabled());
}

void CSavelinkDlg::ShowConverterPresent(bool present) {
    instruction_->setVisible(!present);
    saveButton_->setVisible(present);
    loadButton_->setVisible(present);
    // The step of a load stands where the backup box stands while idle.
    const bool step = !stepText_->text().isEmpty();
    backupBox_->setVisible(present && !step);
    stepText_->setVisible(present && step);
    TellPanelOfConverter();
}

void CSavelinkDlg::ShowStep(const QString& text) {
    stepText_->setText(text);
    backupBox_->hide();
    stepText_->show();
}

void CSavelinkDlg::OnDeviceChange(const hid::DeviceEvent& event) {
    if (event.kind == hid::DeviceEvent::Kind::Arrival) {
        // A transfer holds the converter; its end looks again.
        if (!cardDevice_ && !host_.Running()) {
            if (hid::DeviceHandle found = card::FindVmuDevice()) {
                cardDevice_ = std::move(found);
                progress_->hide();
                ShowConverterPresent(true);
            } else {
                TellIfAccessDenied();
            }
        }
    } else if (!card::FindVmuDevice()) {
        // A transfer under way notices the missing converter by itself: its reads fail.
        cardDevice_.reset();
        progress_->hide();
        ShowConverterPresent(false);
    }
    emit deviceChangeHandled();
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
    presenter_.ShowMessage({QString::fromStdString(hid::AccessDeniedText(denied.front())),
                            ProgramName(), SavelinkPresenter::Icon::Error, this});
}

void CSavelinkDlg::ShowWindowMessage(const QString& text) {
    presenter_.ShowMessage({text, ProgramName(), SavelinkPresenter::Icon::None, this});
}

void CSavelinkDlg::OnSaveToPC(const QString& file) {
    cardDevice_ = card::FindVmuDevice();
    if (!cardDevice_) return;
    const std::optional<QString> chosen = file.isEmpty() ? presenter_.ChooseSaveFile(this) : file;
    if (!chosen) {
        SetButtonsEnabled(true);
        return;
    }
    const std::filesystem::path target = card::SaveFilePath(PathOf(*chosen));
    // An earlier save is replaced only when the player says so; a No leaves it as it was. A card
    // of the panel's was asked about there.
    if (file.isEmpty() && IsFileThere(target) &&
        !presenter_.Ask(this, QString::fromStdString(card::ReplaceQuestion(target)))) {
        cardDevice_.reset();
        return;
    }
    job::Result<std::unique_ptr<card::SaveFile>> saveFile = card::SaveFile::Create(target);
    if (!saveFile) {
        cardDevice_.reset();
        ShowWindowMessage(BoxText(card::TellCannotCreate(target, saveFile.error())));
        return;
    }
    SetButtonsEnabled(false);
    progress_->setValue(0);
    progress_->show();
    // The job holds the converter and the file until it has ended.
    host_.Start(
        [device = std::move(cardDevice_),
         file = std::move(*saveFile)](const job::Context& context) -> Saved {
            hid::HidReportChannel channel(device.get());
            job::Result<job::Done> saved = card::SaveCardJob(channel, *file, context);
            return {std::move(saved), file->target(), file->partialPath()};
        },
        [this](const Saved& saved) { SaveDone(saved); },
        [this](const job::Progress& progress) { ShowProgress(progress); });
}

void CSavelinkDlg::ShowProgress(const job::Progress& progress) {
    // The bar runs over the blocks; a transfer's end shows as the bar going back to 0.
    if (progress.done < progress.total) progress_->setValue(static_cast<int>(progress.done));
}

void CSavelinkDlg::ShowLoadProgress(const job::Progress& progress) {
    if (progress.done == 0) {
        ShowStep(StepText(static_cast<card::CardStage>(progress.stage)));
        progress_->setValue(0);
        progress_->show();
    }
    ShowProgress(progress);
}

bool CSavelinkDlg::AcceptProblems(const std::filesystem::path& file,
                                  const card::CardFileCheck& check) {
    QString why;
    for (const std::string& problem : check.problems) {
        why += QStringLiteral("\n- ") + QString::fromStdString(problem);
    }
    // A file that fails its check is written only when the player says so, knowing why.
    return presenter_.Ask(this, QStringLiteral("%1 does not look like a good card:%2\n\n"
                                               "Write it to the card anyway?")
                                    .arg(FileName(file), why));
}

bool CSavelinkDlg::ConfirmWrite(const card::LoadConfirmation& confirmation) {
    // No step runs while the player decides.
    stepText_->clear();
    stepText_->hide();
    progress_->hide();
    progress_->setValue(0);
    const std::size_t onCard = confirmation.cardSaves.value_or(0);
    const QString card =
        confirmation.backup.empty()
            ? QStringLiteral("Everything on the card now will be replaced.")
            : QStringLiteral("The card holds %1 now; %2 will be replaced.")
                  .arg(Counted(onCard, "save", "saves"),
                       onCard == 1 ? QStringLiteral("it") : QStringLiteral("they"));
    return presenter_.Ask(this, QStringLiteral("Write %1 to the card?\nThe file holds %2. %3")
                                    .arg(FileName(confirmation.file),
                                         Counted(confirmation.fileSaves, "save", "saves"), card));
}

void CSavelinkDlg::EndTransfer() {
    progress_->hide();
    progress_->setValue(0);
    stepText_->clear();
    stepText_->hide();
    SetButtonsEnabled(true);
    // The converter is searched anew at the start of every transfer. One that left during the
    // transfer may be back.
    cardDevice_.reset();
    if (instruction_->isVisible()) cardDevice_ = card::FindVmuDevice();
    ShowConverterPresent(instruction_->isHidden() || cardDevice_ != nullptr);
}

void CSavelinkDlg::SaveDone(const Saved& saved) {
    EndTransfer();
    // The end of a read stands on its own beside the window, which stays usable.
    SavelinkPresenter::Message message{BoxText(card::TellSave(saved.saved, saved.kept)),
                                       std::nullopt, SavelinkPresenter::Icon::Error, this, false};
    if (saved.saved) {
        message.caption = QStringLiteral("OK");
        message.icon = SavelinkPresenter::Icon::None;
        cardPanel_->ShowSavedCard(PathText(saved.target));
    }
    presenter_.ShowMessage(message);
}

void CSavelinkDlg::OnLoadFromPC(const QString& file) {
    cardDevice_ = card::FindVmuDevice();
    if (!cardDevice_) return;
    SetButtonsEnabled(false);
    const std::optional<QString> chosen = file.isEmpty() ? presenter_.ChooseOpenFile(this) : file;
    if (!chosen) {
        SetButtonsEnabled(true);
        cardDevice_.reset();
        return;
    }
    // Pruned only once the player has said yes, so that a No leaves the backups as they were.
    const card::CardLoadPlan plan{PathOf(*chosen), backupBox_->isChecked(), Backups(),
                                  card::BackupPruning::AfterConfirmation};
    host_.Start(
        [this, plan, device = std::move(cardDevice_)](const job::Context& context) {
            hid::HidReportChannel channel(device.get());
            card::CardLoadHooks hooks;
            hooks.acceptProblems = [this, &context, &plan](const card::CardFileCheck& check) {
                return host_.Ask<bool>(
                    context.cancel,
                    [this, file = plan.file, check] { return AcceptProblems(file, check); }, false);
            };
            hooks.connect = [&channel] { return &channel; };
            hooks.confirm = [this, &context](const card::LoadConfirmation& confirmation) {
                return host_.Ask<bool>(
                    context.cancel, [this, confirmation] { return ConfirmWrite(confirmation); },
                    false);
            };
            return card::LoadCardJob(plan, hooks, context);
        },
        [this](const card::CardLoadResult& result) { LoadDone(result); },
        [this](const job::Progress& progress) { ShowLoadProgress(progress); });
}

void CSavelinkDlg::LoadDone(const card::CardLoadResult& result) {
    EndTransfer();
    // What the player chose needs no word: a No, or a file not written for its problems.
    if (!result.loaded) {
        const job::ErrorKind kind = result.loaded.error().kind();
        if (kind == job::ErrorKind::Declined || kind == job::ErrorKind::Problems ||
            kind == job::ErrorKind::Cancelled) {
            return;
        }
    }
    ShowWindowMessage(BoxText(card::TellLoad(result)));
}

void CSavelinkDlg::OpenFile(const QString& file) {
    if (files_.Running()) {
        nextFile_ = file;
        return;
    }
    // Read here first, so that a file the panel could not list is told in a box; the panel then
    // lists it anew, as it lists any file.
    files_.Start(
        [path = PathOf(file)](const job::Context&) -> std::optional<job::Error> {
            const job::Result<vmufs::Card> listed =
                card::LoadListedFile(path, card::LocalDateTime(std::time(nullptr)));
            if (listed) return std::nullopt;
            return listed.error();
        },
        [this, file](const std::optional<job::Error>& unreadable) {
            if (unreadable) {
                presenter_.ShowMessage({BoxText(card::TellCannotOpen(*unreadable)), ProgramName(),
                                        SavelinkPresenter::Icon::Error, this});
            } else {
                cardPanel_->ShowFile(file);
            }
            emit fileOpened();
            if (!nextFile_.isEmpty()) OpenFile(std::exchange(nextFile_, {}));
        });
}

void CSavelinkDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CSavelinkDlg::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    OpenFile(file);
}

// QDialog sends both Escape and the window's close button here, so both wait for a card write to
// end.
void CSavelinkDlg::reject() {
    OnClose();
}

void CSavelinkDlg::OnClose() {
    // A read stops at once; a card write is never cut off half-way, which would leave the card
    // half old, half new: the window closes once it is over.
    host_.RequestClose([this] {
        // And the panel's work on a card, likewise.
        cardPanel_->RequestClose([this] {
            watcher_.reset();
            QDialog::reject();
        });
    });
}

}  // namespace savelink

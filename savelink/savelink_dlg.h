// The Savelink window: follows the converter's arrival and removal, and runs "Save to PC" and
// "Load from PC" as card jobs through its job host, which brings their progress and their
// questions to the window's thread and decides what the close box may do.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "hid/access_settle.h"
#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "job_host/job_host.h"
#include "savelink/savelink_presenter.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace savelink {

class CardPanel;
class CardPanelPresenter;

// The window's pieces, by object name.
inline constexpr const char* kSaveButtonName = "saveToPc";
inline constexpr const char* kLoadButtonName = "loadFromPc";
inline constexpr const char* kProgressBarName = "progress";
inline constexpr const char* kInstructionName = "instructionText";
inline constexpr const char* kBackupBoxName = "backupFirst";  // back up before each load
inline constexpr const char* kStepTextName = "stepText";      // the step of a load under way
// The timer after which a refused converter is looked at again, to tell of it once it lasts.
inline constexpr const char* kAccessSettleTimerName = "accessSettle";

// Where Savelink keeps its settings (QSettings), and the setting of the backup box.
inline constexpr const char* kSettingsOrganization = "tessel";
inline constexpr const char* kSettingsApplication = "Savelink";
inline constexpr const char* kBackupSetting = "backupBeforeLoad";

class CSavelinkDlg : public QDialog {
    Q_OBJECT

public:
    // `clock` is what the access notice's settle time reads.
    CSavelinkDlg(SavelinkPresenter& presenter, CardPanelPresenter& cardPresenter,
                 QWidget* parent = nullptr, clocks::Clock& clock = clocks::SystemClock());
    ~CSavelinkDlg() override;

    // Escape and the close box both come here.
    void reject() override;

    // Lists `file`, a card file or a save file, in the card panel, as "Open card file..." does:
    // the file a file manager opens with the program, and files dropped on the window. A file
    // that cannot be read is told in a box, with the reason.
    void OpenFile(const QString& file);

signals:
    // A device change has been handled (tests wait for it).
    void deviceChangeHandled();
    // A card job has ended and the window shows its outcome (tests wait for it).
    void transferEnded();
    // A file asked for by OpenFile has been read, and the panel asked to list it or the box
    // shown (tests wait for it).
    void fileOpened();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How a "Save to PC" ended, for the window to tell.
    struct Saved {
        job::Result<job::Done> saved;
        std::filesystem::path target;
        std::filesystem::path kept;  // what a failed read got, if anything
    };

    void OnInitDialog();
    // With `file`, into or from it, without the file dialog.
    void OnSaveToPC(const QString& file = {});
    void OnLoadFromPC(const QString& file = {});
    // The bar of a transfer, on the window's thread.
    void ShowProgress(const job::Progress& progress);
    // A load's bar and the step it is in: each stage is shown as it begins.
    void ShowLoadProgress(const job::Progress& progress);
    bool AcceptProblems(const std::filesystem::path& file, const card::CardFileCheck& check);
    bool ConfirmWrite(const card::LoadConfirmation& confirmation);
    void SaveDone(const Saved& saved);
    void LoadDone(const card::CardLoadResult& result);
    // Back to the idle window once a transfer has ended, whatever its end.
    void EndTransfer();
    void ShowStep(const QString& text);
    void OnDeviceChange(const hid::DeviceEvent& event);
    void OnClose();

    void SetButtonsEnabled(bool enabled);
    // Whether the converter is there and free of the window's transfers, for the card panel.
    void TellPanelOfConverter();
    void ShowConverterPresent(bool present);
    void ShowWindowMessage(const QString& text);
    // Tells the user once per run when the system denies access to a converter that is there.
    void TellIfAccessDenied();
    void LookAgainAtRefusal();

    SavelinkPresenter& presenter_;
    QPushButton* saveButton_;
    QPushButton* loadButton_;
    QProgressBar* progress_;
    QLabel* instruction_;
    CardPanel* cardPanel_;
    QCheckBox* backupBox_;
    QLabel* stepText_;
    std::unique_ptr<hid::DeviceWatcher> watcher_;

    // The converter between transfers; a transfer takes it for its own until it has ended.
    hid::DeviceHandle cardDevice_;
    bool accessDeniedTold_ = false;
    hid::AccessSettle accessSettle_;
    QTimer accessSettleTimer_;
    QString nextFile_;  // to open once the file being read has been

    // The files opened are read apart from the transfers, which may run meanwhile.
    job_host::JobHost files_{this};

    // Last, so that it goes first: a job still running is stopped and waited for while what it
    // uses is still there.
    job_host::JobHost host_{this};
};

}  // namespace savelink

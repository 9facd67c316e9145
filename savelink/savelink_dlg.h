// The Savelink window: follows the converter's arrival and removal, and runs "Save to PC" and
// "Load from PC" as card jobs on a worker thread, showing their progress and asking the
// player's confirmation on the window's thread while the job waits.
#pragma once

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "hid/access_settle.h"
#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "savelink/savelink_presenter.h"

class CardPanel;
class CardPanelPresenter;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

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

// How long after a card job has ended the window is restored and the outcome shown.
inline constexpr std::chrono::milliseconds kTransferDoneDelay{50};

class CSavelinkDlg : public QDialog {
    Q_OBJECT

public:
    // `clock` is what the access notice's settle time reads.
    CSavelinkDlg(SavelinkPresenter& presenter, CardPanelPresenter& cardPresenter,
                 QWidget* parent = nullptr, clocks::Clock& clock = clocks::SystemClock());
    ~CSavelinkDlg() override;

    // Escape and the close box both come here.
    void reject() override;

signals:
    // A device change has been handled (tests wait for it).
    void deviceChangeHandled();
    // A card job has ended and the window shows its outcome (tests wait for it).
    void transferEnded();

private:
    void OnInitDialog();
    void OnSaveToPC();
    void OnLoadFromPC();
    // Runs `work` on the job's thread; the window learns of its end in TransferDoneProc.
    void StartJob(std::function<void(std::stop_token)> work);
    // Called on the job's thread: moves the bar on the window's thread.
    void ShowProgress(const job::Progress& progress);
    // The step of a load under way, on the window's thread.
    void ShowLoadStep(LoadStep step);
    // Asks `question` on the window's thread while the job's thread waits for the answer; false
    // when the job is asked to stop first.
    bool AskOnWindowThread(std::function<bool()> question, std::stop_token stop);
    bool AcceptProblems(const CardFileCheck& check);
    bool ConfirmWrite(const LoadConfirmation& confirmation);
    void SaveDone();
    void LoadDone();
    void EndLoad(const QString& message);
    void ShowStep(const QString& text);
    void OnDeviceChange(const hid::DeviceEvent& event);
    void OnClose();
    void TransferDoneProc();

    void SetButtonsEnabled(bool enabled);
    void ShowConverterPresent(bool present);
    bool TransferRunning() const;
    // After a removal during a transfer, the window follows what is attached once it is over.
    void FollowConverterAfterTransfer();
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

    hid::DeviceHandle cardDevice_;
    bool removedDuringTransfer_ = false;
    bool closeAfterJob_ = false;
    bool closed_ = false;
    bool accessDeniedTold_ = false;
    hid::AccessSettle accessSettle_;
    QTimer accessSettleTimer_;

    // One card job: set up on the window thread, then the job's alone until TransferDoneProc
    // has joined it.
    std::unique_ptr<hid::HidReportChannel> channel_;
    std::unique_ptr<SaveFile> saveFile_;  // "Save to PC" only
    bool loading_ = false;                // "Load from PC", from the chosen file to its end
    std::filesystem::path loadFile_;
    std::optional<CardReadResult> saveResult_;
    std::optional<CardLoadResult> loadResult_;
    // Set on the job's thread as the card write begins: a close then waits for its end.
    std::atomic<bool> writing_{false};
    std::jthread job_;
    QTimer doneTimer_;
};

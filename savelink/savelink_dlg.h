// The Savelink window: follows the converter's arrival and removal, and runs "Save to PC" (a
// card read on a reader thread of its own) and "Load from PC" (a card write on the window's
// thread).
#pragma once

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "hid/access_settle.h"
#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "savelink/card_backups.h"
#include "savelink/card_protocol.h"
#include "savelink/save_file.h"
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

// How long after the reader has ended the window is restored and the outcome shown.
inline constexpr std::chrono::milliseconds kTransferDoneDelay{50};

class CSavelinkDlg : public QDialog {
    Q_OBJECT

public:
    // `clock` is what the access notice's settle time reads.
    CSavelinkDlg(SavelinkPresenter& presenter, CardPanelPresenter& cardPresenter,
                 QWidget* parent = nullptr, Clock& clock = SystemClock());
    ~CSavelinkDlg() override;

    // Escape and the close box both come here.
    void reject() override;

signals:
    // A device change has been handled (tests wait for it).
    void deviceChangeHandled();

private:
    // What a card read is for: a save file, the backup before a card write, or the check after.
    enum class ReadPurpose { Save, Backup, ReadBack };

    void OnInitDialog();
    void OnSaveToPC();
    void OnLoadFromPC();
    // The steps of "Load from PC" after the file was chosen and checked: the backup read (on
    // the reader thread), the player's confirmation, the write, and the read back.
    void StartCardRead(ReadPurpose purpose);
    void BackupDone();
    void ConfirmAndWrite();
    void ReadBackDone();
    void EndLoad(const QString& message);
    void ShowStep(const QString& text);
    void OnDeviceChange(const DeviceEvent& event);
    void OnClose();
    void ReaderThreadProc();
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
    std::unique_ptr<DeviceWatcher> watcher_;

    DeviceHandle cardDevice_;
    bool writing_ = false;
    bool removedDuringTransfer_ = false;
    bool closeAfterWrite_ = false;
    bool closed_ = false;
    bool accessDeniedTold_ = false;
    AccessSettle accessSettle_;
    QTimer accessSettleTimer_;

    // One card read: set up on the window thread, then the reader thread's alone until
    // TransferDoneProc has joined it.
    std::unique_ptr<HidReportChannel> channel_;
    std::unique_ptr<SaveFile> saveFile_;
    std::unique_ptr<CardReader> reader_;
    ReadPurpose readPurpose_ = ReadPurpose::Save;
    CardImage readCard_;  // what a backup read or a read back got
    TransferOutcome outcome_ = TransferOutcome::Finished;
    std::string fileError_;
    StoredBackup backup_;  // stored by the reader thread after a backup read

    // The card write under way, from the chosen file to the end of its read back.
    struct Load {
        std::filesystem::path file;
        CardImage image;  // in transfer order
        std::size_t saves = 0;
    };
    std::optional<Load> load_;
    std::atomic<bool> readerRun_{false};
    std::thread readerThread_;
    QTimer doneTimer_;
};

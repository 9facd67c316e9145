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

#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "savelink/card_protocol.h"
#include "savelink/save_file.h"
#include "savelink/savelink_presenter.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The window's pieces, by object name.
inline constexpr const char* kSaveButtonName = "saveToPc";    // control 1
inline constexpr const char* kLoadButtonName = "loadFromPc";  // control 1004
inline constexpr const char* kProgressBarName = "progress";   // control 1005
inline constexpr const char* kInstructionName = "instructionText";

// How long after the reader has ended the window is restored and the outcome shown.
inline constexpr std::chrono::milliseconds kTransferDoneDelay{50};

class CSavelinkDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSavelinkDlg(SavelinkPresenter& presenter, QWidget* parent = nullptr);
    ~CSavelinkDlg() override;

    // Escape and the close box both come here.
    void reject() override;

signals:
    // A device change has been handled (tests wait for it).
    void deviceChangeHandled();

private:
    void OnInitDialog();
    void OnSaveToPC();
    void OnLoadFromPC();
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

    SavelinkPresenter& presenter_;
    QPushButton* saveButton_;
    QPushButton* loadButton_;
    QProgressBar* progress_;
    QLabel* instruction_;
    std::unique_ptr<DeviceWatcher> watcher_;

    DeviceHandle cardDevice_;
    bool writing_ = false;
    bool removedDuringTransfer_ = false;
    bool closeAfterWrite_ = false;
    bool closed_ = false;
    bool accessDeniedTold_ = false;

    // One card read: set up on the window thread, then the reader thread's alone until
    // TransferDoneProc has joined it.
    std::unique_ptr<HidReportChannel> channel_;
    std::unique_ptr<SaveFile> saveFile_;
    std::unique_ptr<CardReader> reader_;
    TransferOutcome outcome_ = TransferOutcome::Finished;
    std::string fileError_;
    std::atomic<bool> readerRun_{false};
    std::thread readerThread_;
    QTimer doneTimer_;
};

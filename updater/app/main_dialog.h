// updater's main window: one fixed dialog on which the wizard draws its screens.
#pragma once

#include <QDialog>
#include <QTimer>

class QProgressBar;

class CKTR610BUPGDlg : public QDialog {
public:
    CKTR610BUPGDlg();

    // Prepares the window, the log, the first wizard state and the download worker, and paints
    // the download screen.
    void OnInitDialog();

    // Command 2: the close box and Esc.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateHiddenControls();

    QProgressBar* progress_ = nullptr;
    // A move of the window has ended once it has been still this long.
    QTimer moveSettled_;
};

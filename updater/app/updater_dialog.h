// updater's main window: one fixed dialog on which the wizard draws its screens, with the
// hidden service buttons.
#pragma once

#include <QDialog>
#include <QTimer>

#include "diagnostic_log/html_log.h"
#include "updater/wizard/wizard.h"

class QProgressBar;

class UpdaterDialog : public QDialog {
public:
    // `presenter` shows the wizard's boxes; Qt's message boxes when none is given.
    explicit UpdaterDialog(diagnostic_log::BoxPresenter presenter = nullptr);

    // Moves into updater's own working folder (in the MP variant it stays where it was started,
    // whose files it works from), prepares the window, the log, the first wizard state and the
    // download worker, and paints the download screen. False, after an error box, when there is
    // no working folder to move into: the program ends without touching any file.
    bool OnInitDialog();

    // The close box and Esc.
    void reject() override;

    Wizard& wizard() { return wizard_; }
    // This run's diagnostic log, opened by OnInitDialog.
    diagnostic_log::HtmlLog& log() { return log_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateHiddenControls();

    // Declared first: it takes lines until everything else of the window has gone.
    diagnostic_log::HtmlLog log_;
    Wizard wizard_;
    QProgressBar* progress_ = nullptr;
    // A move of the window has ended once it has been still this long.
    QTimer moveSettled_;
};

/*
 * Runs the wizard's window: it sets up shared wizard state, starts the download worker and turns
 * Qt events into calls on the wizard's free functions. OnInitDialog must run before exec(),
 * because it creates the timer, the screen buffer and the controls that the later steps use.
 * Painting is indirect: paintEvent only copies g_screenDC to the window. Mouse presses, settled
 * moves, timer ticks and button clicks are each forwarded to a handler, and every way of
 * cancelling ends in reject().
 */
#include "updater/app/main_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <ctime>

#include "hid/hid.h"
#include "updater/app/variants.h"
#include "updater/device/service_commands.h"
#include "updater/download/variants.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/log.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/screens.h"
#include "updater/wizard/window.h"
#include "updater/wizard/wizard.h"

namespace {

// Each move event restarts this countdown, so moves at 0, 100 and 200 ms give a single
// OnExitSizeMove, at about 450 ms.
constexpr int kMoveSettledMs = 250;

// The hidden service buttons: present, never shown, bound to their commands.
struct ServiceButton {
    const char* caption;
    void (*handler)();
};
constexpr ServiceButton kServiceButtons[] = {
    {"S t a r t  B", OnBnClickedOk},             // command 1
    {"X1 (cmd30", OnBnClickedOk12},              // command 13
    {"X1 (quit 42 20", OnBnClickedX1Quit4220},   // command 14
    {"X1 (RunApRom", OnBnClickedX1RunApRom},     // command 15
    {"X1 (Quit 41", OnBnClickedX1Quit41},        // command 16
    {"ASK MODE", OnBnClickedAskMode},            // command 17
    {"CMD_SYNC_PACKNO", OnBnClickedSyncPackNo},  // command 18
};

}  // namespace

CKTR610BUPGDlg::CKTR610BUPGDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Black wherever no picture has been drawn.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    moveSettled_.setSingleShot(true);
    moveSettled_.setInterval(kMoveSettledMs);
    connect(&moveSettled_, &QTimer::timeout, [] { OnExitSizeMove(); });
}

void CKTR610BUPGDlg::CreateHiddenControls() {
    for (const ServiceButton& service : kServiceButtons) {
        auto* button = new QPushButton(service.caption, this);
        // Push buttons inside a QDialog are auto-default unless told otherwise, which would let
        // Enter click one of them.
        button->setAutoDefault(false);
        button->hide();
        // The handler pointer is copied into the lambda, so the connection doesn't depend on the
        // loop variable.
        connect(button, &QPushButton::clicked, [handler = service.handler] { handler(); });
    }
    auto* cancel = new QPushButton("Cancel", this);  // command 2
    cancel->setAutoDefault(false);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &CKTR610BUPGDlg::reject);
}

void CKTR610BUPGDlg::OnInitDialog() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen != nullptr ? screen->geometry().topLeft() : QPoint(0, 0));
    setFixedSize(kClientWidth, kClientHeight);  // not resizable
    g_mainWindow = this;

    g_wizardTimer = new QTimer(this);
    connect(g_wizardTimer, &QTimer::timeout, [] { OnTimer(); });
    StartWizardTimer();  // ticks arrive once messages are dispatched

    setWindowIcon(QIcon(":/128.png"));
    g_programPath = QCoreApplication::applicationFilePath();
    // Must come before g_variantMP is tested below, where it decides whether temporary files are
    // deleted.
    DecideVariants(g_programPath);
    g_metaDir = FindMetaDir(QCoreApplication::applicationDirPath());
    g_screenDC = NewScreenBuffer();
    CreateHiddenControls();

    g_background = QImage(":/162.png");
    // The background has to be loaded by now, since the button receives it at construction.
    wizardButton = new WizardButton(QImage(":/165.png"), g_background, this);
    wizardButton->move(kWizardButtonX, kWizardButtonY);
    connect(wizardButton, &QPushButton::clicked, [] { OnBnClickedWizard(); });

    progress_ = new QProgressBar(this);
    progress_->setGeometry(100, 390, 440, 8);
    progress_->setTextVisible(false);
    QPalette green = progress_->palette();
    green.setColor(QPalette::Highlight, QColor(0, 220, 0));
    progress_->setPalette(green);
    progress_->hide();
    // The hook holds a plain pointer to the bar, which this dialog owns, so it may only be called
    // while the dialog lives.
    SetProgressBarHook([bar = progress_](int position) { bar->setValue(position); });

    setWindowTitle("Tessel");
    // Before the worker starts, so that no file it fetches can be deleted.
    if (!g_variantMP) DeleteTempFiles();
    LogOpen(".", std::time(nullptr));
    // Set before the worker starts and before OnPaint, so the first screen painted belongs to the
    // download state.
    STATUS_OF_PNG = GUI_SAY_DOWNLOAD;
    StartDownloadWorker();
    OnPaint();
    // Shown here rather than when the modal run starts, so that a box the worker shows meanwhile
    // does not stand alone on the screen.
    show();
    // Handles events already waiting, such as the first paint of the window, before exec() starts
    // its own loop.
    PumpMessages();
}

void CKTR610BUPGDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, g_screenDC);
}

void CKTR610BUPGDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        OnLButtonDown(at.x(), at.y());
    }
    QDialog::mousePressEvent(event);
}

void CKTR610BUPGDlg::moveEvent(QMoveEvent* event) {
    moveSettled_.start();
    QDialog::moveEvent(event);
}

void CKTR610BUPGDlg::keyPressEvent(QKeyEvent* event) {
    // Enter issues no command at all: no service command, and not the wizard button either.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

void CKTR610BUPGDlg::reject() {
    // QDialog::reject is not called here, so whether the window closes is up to ExitWizard.
    // QDialog's close handling calls reject() too and ignores the close if the window is still
    // visible afterwards.
    ExitWizard();
}

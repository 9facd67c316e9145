#include "updater/app/updater_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <ctime>

#include "diagnostic_log/html_log.h"
#include "firmware/device/service_commands.h"
#include "updater/app/message_box.h"
#include "updater/app/variants.h"
#include "updater/app/working_folder.h"

namespace {

constexpr int kMoveSettledMs = 250;

// The hidden service buttons: present, never shown, bound to their commands, which run on a
// worker of the wizard's.
struct ServiceButton {
    const char* caption;
    void (*run)(Wizard& wizard);
};
constexpr ServiceButton kServiceButtons[] = {
    {"S t a r t  B",
     [](Wizard& w) {
         OnBnClickedOk(w.device(), [&w](ServiceNotice n) { w.TellServiceNotice(n); });
     }},
    {"X1 (cmd30",
     [](Wizard& w) {
         OnBnClickedOk12(w.device(), [&w](ServiceNotice n) { w.TellServiceNotice(n); });
     }},
    {"X1 (quit 42 20", [](Wizard& w) { OnBnClickedX1Quit4220(w.device()); }},
    {"X1 (RunApRom", [](Wizard& w) { OnBnClickedX1RunApRom(w.device()); }},
    {"X1 (Quit 41", [](Wizard& w) { OnBnClickedX1Quit41(w.device()); }},
    {"ASK MODE", [](Wizard& w) { w.FindUsbProduct(); }},
    {"CMD_SYNC_PACKNO", [](Wizard& w) { w.device().isp().SyncPackNo(); }},
};

// The firmware store in the user's cache folder, the one tessel uses (UserCacheFolder decides
// for both); none where the platform names no cache.
std::filesystem::path UserFirmwareStore() {
    const std::filesystem::path cache = UserCacheFolder();
    if (cache.empty()) return {};
    return FirmwareStoreFolder(cache);
}

}  // namespace

UpdaterDialog::UpdaterDialog(diagnostic_log::BoxPresenter presenter)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      wizard_(
          *this,
          presenter ? std::move(presenter)
                    : [this](const diagnostic_log::MessageBoxRequest&
                                 request) { return ShowQtMessageBox(request, this); },
          log_) {
    // Black wherever no picture has been drawn.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    moveSettled_.setSingleShot(true);
    moveSettled_.setInterval(kMoveSettledMs);
    connect(&moveSettled_, &QTimer::timeout, [this] { wizard_.OnExitSizeMove(); });
}

void UpdaterDialog::CreateHiddenControls() {
    for (const ServiceButton& service : kServiceButtons) {
        auto* button = new QPushButton(service.caption, this);
        button->setAutoDefault(false);
        button->hide();
        connect(button, &QPushButton::clicked, [this, run = service.run] {
            wizard_.RunServiceCommand([this, run] { run(wizard_); });
        });
    }
    auto* cancel = new QPushButton("Cancel", this);  // the close box and Esc
    cancel->setAutoDefault(false);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &UpdaterDialog::reject);
}

bool UpdaterDialog::OnInitDialog() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen != nullptr ? screen->geometry().topLeft() : QPoint(0, 0));
    setFixedSize(kClientWidth, kClientHeight);  // not resizable
    wizard_.StartWizardTimer();                 // ticks arrive once messages are dispatched

    setWindowIcon(QIcon(":/updater-icon.png"));
    const QString programPath = QCoreApplication::applicationFilePath();
    const Variants variants = DecideVariants(programPath);
    // The temporary files deleted below and at the end are deleted by name: only in a folder of
    // this program's own, never in the one it was started from.
    if (!variants.mp) {
        if (const std::optional<std::string> problem = EnterWorkingFolder(UpdaterWorkingFolder())) {
            wizard_.ErrorBox("ERROR", problem->c_str());
            return false;
        }
    }
    wizard_.Configure(programPath, variants, FindMetaDir(QCoreApplication::applicationDirPath()));
    CreateHiddenControls();
    wizard_.CreateButton(QImage(":/button-face.png"), QImage(":/background.png"));

    progress_ = new QProgressBar(this);
    progress_->setGeometry(100, 390, 440, 8);
    progress_->setTextVisible(false);
    QPalette green = progress_->palette();
    green.setColor(QPalette::Highlight, QColor(0, 220, 0));
    progress_->setPalette(green);
    progress_->hide();
    wizard_.SetProgressBar(progress_);

    setWindowTitle("Tessel");
    // Before the worker starts, so that no file it fetches can be deleted.
    if (!variants.mp) DeleteTempFiles();
    log_.Open(".", std::time(nullptr));
    wizard_.SetFirmwareChooser([this]() -> std::optional<std::filesystem::path> {
        const QString file =
            QFileDialog::getOpenFileName(this, "Choose a firmware information file", QString(),
                                         "Firmware information (*.txt);;All files (*)");
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdU16String());
    });
    wizard_.StartDownload({FtpHostSetting(), ".", variants.beta, variants.mp, FtpLimits{}},
                          UserFirmwareStore());
    wizard_.OnPaint();
    // Shown and painted here rather than when the modal run starts, so that a box the worker
    // shows meanwhile does not stand alone on the screen.
    show();
    repaint();
    return true;
}

void UpdaterDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, wizard_.screen());
}

void UpdaterDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        wizard_.OnLButtonDown(at.x(), at.y());
    }
    QDialog::mousePressEvent(event);
}

void UpdaterDialog::moveEvent(QMoveEvent* event) {
    moveSettled_.start();
    QDialog::moveEvent(event);
}

void UpdaterDialog::keyPressEvent(QKeyEvent* event) {
    // Enter issues no command at all: no service command, and not the wizard button either.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

void UpdaterDialog::reject() {
    wizard_.ExitWizard();
}

#include "updater/app/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

int ShowQtMessageBox(const diagnostic_log::MessageBoxRequest& request, QWidget* mainWindow) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return 0;
    if (QThread::currentThread() != app->thread()) {
        int result = 0;
        QMetaObject::invokeMethod(
            app, [&] { result = ShowQtMessageBox(request, mainWindow); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (request.icon == diagnostic_log::BoxIcon::Error) icon = QMessageBox::Critical;
    if (request.icon == diagnostic_log::BoxIcon::Warning) icon = QMessageBox::Warning;
    // Without a caption of its own, an error box is titled as the platform's default one.
    const QString caption =
        request.caption.empty() ? QStringLiteral("Error") : QString::fromStdString(request.caption);
    QMessageBox box(icon, caption, QString::fromStdString(request.text), QMessageBox::Ok,
                    request.ownedByMainWindow ? mainWindow : nullptr);
    // Texts may quote names from outside (a file, a server's answer): never read as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok ? 1 : 0;
}

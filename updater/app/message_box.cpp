#include "updater/app/message_box.h"

#include <QMessageBox>

namespace updater {

int ShowQtMessageBox(const diagnostic_log::MessageBoxRequest& request, QWidget* mainWindow) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (request.icon == diagnostic_log::BoxIcon::Error) icon = QMessageBox::Critical;
    if (request.icon == diagnostic_log::BoxIcon::Warning) icon = QMessageBox::Warning;
    // Without a caption of its own, an error box is titled as the platform's default one.
    const QString caption =
        request.caption.empty() ? QStringLiteral("Error") : QString::fromStdString(request.caption);
    QMessageBox box(icon, caption, QString::fromStdString(request.text), QMessageBox::Ok,
                    mainWindow);
    // Texts may quote names from outside (a file, a server's answer): never read as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok ? 1 : 0;
}

}  // namespace updater

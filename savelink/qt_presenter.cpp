#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "savelink/savelink_presenter.h"

namespace savelink {

namespace {

// One filter entry for the three kinds of save file.
const QString kFileFilter = QStringLiteral("Data Files(*.dcm *.bin *.vmu)");

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
    dialog.setNameFilter(kFileFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

}  // namespace

void QtPresenter::ShowMessage(const Message& message) {
    const QMessageBox::Icon icon =
        message.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
    const QString caption = message.caption.value_or(QString());
    // Owned by its window, so that a window manager keeps it on top of it.
    if (message.modal) {
        QMessageBox box(icon, caption, message.text, QMessageBox::Ok, message.owner);
        box.exec();
        return;
    }
    // The window goes on taking clicks while it is open.
    auto* box = new QMessageBox(icon, caption, message.text, QMessageBox::Ok, message.owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool QtPresenter::Ask(QWidget* owner, const QString& text) {
    return QMessageBox::question(owner, QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtPresenter::ChooseSaveFile(QWidget* owner, const QString& folder) {
    QFileDialog dialog(owner, QString(), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Replacing an existing file is not asked about; no extension is added by the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return RunFileDialog(dialog);
}

std::optional<QString> QtPresenter::ChooseOpenFile(QWidget* owner, const QString& folder) {
    QFileDialog dialog(owner, QString(), folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

}  // namespace savelink

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "savelink/savelink_presenter.h"

namespace savelink {

namespace {

// One filter entry for the three kinds of save file.
const QString kFileFilter = QStringLiteral("Data Files(*.dcm *.bin *.vmu)");

}  // namespace

std::optional<QString> QtPresenter::RunFileDialog(QFileDialog& dialog) {
    dialog.setNameFilter(kFileFilter);
    dialog.setDirectory(folder_.Next());
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    folder_.Went(dialog.directory().absolutePath());
    if (!chosen) return std::nullopt;
    return dialog.selectedFiles().front();
}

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

std::optional<QString> QtPresenter::ChooseSaveFile(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // No extension is added by the dialog, and replacing a file is asked about by the window,
    // which sees the name with the extension it gets.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return RunFileDialog(dialog);
}

std::optional<QString> QtPresenter::ChooseOpenFile(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

}  // namespace savelink

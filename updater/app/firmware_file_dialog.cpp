/*
 * Runs a modal file dialog and turns its outcome into an optional path, with lastFolder_ linking
 * one call to the next.
 */
#include "updater/app/firmware_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace updater {

QString FirmwareFileDialog::StartFolder() const {
    if (!lastFolder_.isEmpty()) return lastFolder_;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt can name a downloads folder that does not exist, hence the look on disk.
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

std::optional<std::filesystem::path> FirmwareFileDialog::Choose() {
    QFileDialog dialog(parent_, "Choose a firmware information file", StartFolder(),
                       "Firmware information (*.txt);;All files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Must precede the return below, or a cancelled dialog would not be remembered.
    lastFolder_ = dialog.directory().absolutePath();
    if (!chosen) return std::nullopt;
    // Passed as UTF-16, so std::filesystem does the conversion to the platform's path encoding.
    return std::filesystem::path(dialog.selectedFiles().front().toStdU16String());
}

}  // namespace updater

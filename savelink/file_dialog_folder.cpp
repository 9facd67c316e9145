#include "savelink/file_dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace savelink {

namespace {

// Whether a file can be made in `folder`. Tried rather than read from its permissions, which on
// Windows do not tell a folder the user may not write to (Program Files) from one they may.
bool CanMakeFileIn(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("savelink-XXXXXX.tmp")));
    return probe.open();
}

}  // namespace

QString FileDialogFolder::Next() const {
    if (!last_.isEmpty()) return last_;
    if (CanMakeFileIn(programFolder_)) return programFolder_;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

}  // namespace savelink

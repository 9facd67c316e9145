#include "savelink/file_dialog_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace savelink {

namespace {

// Whether a file can be made in `folder`. Tried rather than read from its permissions, which on
// Windows do not tell a folder the user may not write to (Program Files) from one they may.
bool CanMakeFileIn(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // Named by this process, not at random: QTemporaryFile's random names crash the static Qt of
    // the Windows build under wine (in its random generator).
    QFile probe(QDir(folder).filePath(
        QStringLiteral(".savelink-probe-%1.tmp").arg(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    probe.remove();
    return true;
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

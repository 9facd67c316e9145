// Where Savelink's save and open dialogs start: the program's own folder while a file can be made
// there (a copy unpacked anywhere keeps its cards beside it), else the player's documents folder
// (an installed program's folder, /usr/bin or Program Files, takes no save); within a run, the
// folder the player went to last in either of them.
#pragma once

#include <QString>
#include <utility>

namespace savelink {

class FileDialogFolder {
public:
    explicit FileDialogFolder(QString programFolder) : programFolder_(std::move(programFolder)) {}

    // Where the next dialog starts.
    QString Next() const;
    // The folder a dialog showed last, whether the player chose a file there or cancelled.
    void Went(const QString& folder) { last_ = folder; }

private:
    QString programFolder_;
    QString last_;
};

}  // namespace savelink

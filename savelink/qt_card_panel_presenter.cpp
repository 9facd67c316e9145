/*
 * Puts the card panel's file questions to the player through Qt's modal dialogs and hands back
 * paths or a choice; nothing here reads or writes a file. Each call stands alone, starts in the
 * folder its caller passes in, and reports a cancelled dialog as an empty result or as Cancel. An
 * export takes one of two routes: a single save gets a file dialog, otherwise a folder and then a
 * file kind are asked for and the names are built here.
 */
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "savelink/card_panel_presenter.h"

namespace savelink {

namespace {

const QString kDciFilter = QStringLiteral("DCI files (*.dci)");
const QString kVmsFilter = QStringLiteral("VMS and VMI files (*.vms)");

// A save's name as a file name: only letters, digits, '-' and '_' are kept.
QString FileNameOf(const QString& name) {
    // Letters and digits of any script pass, since QChar judges by Unicode: "A/B 1" becomes
    // "A_B_1". An empty name becomes "save", so that a path built from it still names a file.
    QString file;
    for (const QChar c : name) file += c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : u'_';
    return file.isEmpty() ? QStringLiteral("save") : file;
}

}  // namespace

std::optional<QString> QtCardPanelPresenter::ChooseCardFile(QWidget* owner, const QString& folder) {
    const QString file = QFileDialog::getOpenFileName(
        owner, QStringLiteral("Open card file"), folder,
        QStringLiteral("Card files (*.vmu *.bin *.dcm);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

QStringList QtCardPanelPresenter::ChooseExportFiles(QWidget* owner, const QString& folder,
                                                    const QStringList& names) {
    if (names.size() == 1) {
        // Passed in to preselect the .dci entry; the dialog overwrites it with the entry the
        // player leaves selected, which decides the extension below.
        QString filter = kDciFilter;
        // The panel asks before it replaces a file, once the extension is added.
        QString file = QFileDialog::getSaveFileName(
            owner, QStringLiteral("Export %1").arg(names.front()),
            QDir(folder).filePath(FileNameOf(names.front()) + QStringLiteral(".dci")),
            kDciFilter + QStringLiteral(";;") + kVmsFilter, &filter,
            QFileDialog::DontConfirmOverwrite);
        if (file.isEmpty()) return {};
        // A typed .dci or .vms wins over the selected filter. Any other ending is kept and added
        // to: "trip.txt" under the VMS filter becomes "trip.txt.vms".
        if (!file.endsWith(QStringLiteral(".dci"), Qt::CaseInsensitive) &&
            !file.endsWith(QStringLiteral(".vms"), Qt::CaseInsensitive)) {
            file += filter == kVmsFilter ? QStringLiteral(".vms") : QStringLiteral(".dci");
        }
        return {file};
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, QStringLiteral("Export %1 saves to").arg(names.size()), folder);
    if (chosen.isEmpty()) return {};
    QMessageBox kind(QMessageBox::Question, QStringLiteral("Export"),
                     QStringLiteral("Export each save as one .dci file, or as a .vms file with "
                                    "its .vmi?"),
                     QMessageBox::Cancel, owner);
    QPushButton* dci = kind.addButton(QStringLiteral(".dci"), QMessageBox::AcceptRole);
    QPushButton* vms = kind.addButton(QStringLiteral(".vms + .vmi"), QMessageBox::AcceptRole);
    kind.exec();
    // With custom buttons the clicked button tells the answer, not the value of exec(). Cancel or
    // closing the box ends the export with no files.
    if (kind.clickedButton() != dci && kind.clickedButton() != vms) return {};
    const QString extension =
        kind.clickedButton() == dci ? QStringLiteral(".dci") : QStringLiteral(".vms");
    // One path per name, in the order of `names`, so a caller can match them by index.
    QStringList files;
    for (const QString& name : names)
        files.append(QDir(chosen).filePath(FileNameOf(name) + extension));
    return files;
}

QStringList QtCardPanelPresenter::ChooseSaveFiles(QWidget* owner, const QString& folder) {
    return QFileDialog::getOpenFileNames(owner, QStringLiteral("Import saves"), folder,
                                         QStringLiteral("Saves (*.dci *.vms)"));
}

CardPanelPresenter::Replace QtCardPanelPresenter::AskReplaceFiles(QWidget* owner,
                                                                  const QStringList& files) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Savelink"),
                    QStringLiteral("%1 files are already there:\n%2\nReplace them?")
                        .arg(files.size())
                        .arg(files.join(QLatin1Char('\n'))),
                    QMessageBox::Cancel, owner);
    QPushButton* all = box.addButton(QStringLiteral("Replace all"), QMessageBox::AcceptRole);
    QPushButton* each = box.addButton(QStringLiteral("Ask for each"), QMessageBox::AcceptRole);
    box.exec();
    // Anything but the two added buttons, closing the box included, counts as Cancel, so no file
    // is replaced without a clear yes.
    if (box.clickedButton() == all) return Replace::All;
    if (box.clickedButton() == each) return Replace::OneByOne;
    return Replace::Cancel;
}

}  // namespace savelink

// What Savelink asks of the user through the platform's standard boxes: messages and the open
// and save file dialogs. The program shows real ones; tests answer and record instead of
// blocking on a modal box.
#pragma once

#include <QString>
#include <optional>

#include "savelink/file_dialog_folder.h"

class QFileDialog;
class QWidget;

namespace savelink {

class SavelinkPresenter {
public:
    enum class Icon { None, Error };
    struct Message {
        QString text;
        std::optional<QString> caption;  // none: the platform's default caption
        Icon icon = Icon::None;
        // The window the box belongs to, and stands over under a window manager.
        QWidget* owner = nullptr;
        // Whether the box blocks its window until it is closed; one that does not leaves the
        // window usable beside it.
        bool modal = true;
    };

    virtual ~SavelinkPresenter() = default;
    virtual void ShowMessage(const Message& message) = 0;
    // A question with Yes and No, owned by `owner`, captioned with the program's name; true
    // for Yes.
    virtual bool Ask(QWidget* owner, const QString& text) = 0;
    // The file the user picked for "Save to PC" and for "Load from PC"; nothing when the dialog
    // was cancelled. The save dialog does not ask before a file is replaced: the window asks,
    // once the name has its extension.
    virtual std::optional<QString> ChooseSaveFile(QWidget* owner) = 0;
    virtual std::optional<QString> ChooseOpenFile(QWidget* owner) = 0;
};

// The platform's message boxes and file dialogs; the dialogs start as FileDialogFolder says,
// with `programFolder` as the program's own.
class QtPresenter final : public SavelinkPresenter {
public:
    explicit QtPresenter(QString programFolder) : folder_(std::move(programFolder)) {}

    void ShowMessage(const Message& message) override;
    bool Ask(QWidget* owner, const QString& text) override;
    std::optional<QString> ChooseSaveFile(QWidget* owner) override;
    std::optional<QString> ChooseOpenFile(QWidget* owner) override;

private:
    std::optional<QString> RunFileDialog(QFileDialog& dialog);

    FileDialogFolder folder_;
};

}  // namespace savelink

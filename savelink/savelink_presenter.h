// What Savelink asks of the user through the platform's standard boxes: messages and the open
// and save file dialogs. The program shows real ones; tests answer and record instead of
// blocking on a modal box.
#pragma once

#include <QString>
#include <optional>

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
    // The file the user picked in `folder`; nothing when the dialog was cancelled.
    virtual std::optional<QString> ChooseSaveFile(QWidget* owner, const QString& folder) = 0;
    virtual std::optional<QString> ChooseOpenFile(QWidget* owner, const QString& folder) = 0;
};

// The platform's message boxes and file dialogs.
class QtPresenter final : public SavelinkPresenter {
public:
    void ShowMessage(const Message& message) override;
    bool Ask(QWidget* owner, const QString& text) override;
    std::optional<QString> ChooseSaveFile(QWidget* owner, const QString& folder) override;
    std::optional<QString> ChooseOpenFile(QWidget* owner, const QString& folder) override;
};

}  // namespace savelink

// What the card panel asks of the user: file choices and one question. The program shows the
// platform's dialogs; tests answer instead of blocking on a modal dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace savelink {

class CardPanelPresenter {
public:
    virtual ~CardPanelPresenter() = default;
    // A card file (.vmu, .bin, .dcm); nothing when cancelled.
    virtual std::optional<QString> ChooseCardFile(QWidget* owner, const QString& folder) = 0;
    // One file for each of the saves `names`, each ending in .dci or .vms; empty when cancelled.
    virtual QStringList ChooseExportFiles(QWidget* owner, const QString& folder,
                                          const QStringList& names) = 0;
    // .dci and .vms files to import; empty when cancelled.
    virtual QStringList ChooseSaveFiles(QWidget* owner, const QString& folder) = 0;

    // What to do about several files an export would replace.
    enum class Replace { All, OneByOne, Cancel };
    virtual Replace AskReplaceFiles(QWidget* owner, const QStringList& files) = 0;
};

// The platform's file dialogs.
class QtCardPanelPresenter final : public CardPanelPresenter {
public:
    std::optional<QString> ChooseCardFile(QWidget* owner, const QString& folder) override;
    QStringList ChooseExportFiles(QWidget* owner, const QString& folder,
                                  const QStringList& names) override;
    QStringList ChooseSaveFiles(QWidget* owner, const QString& folder) override;
    Replace AskReplaceFiles(QWidget* owner, const QStringList& files) override;
};

}  // namespace savelink

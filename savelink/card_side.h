// One of the card panel's two cards: which card it is (chosen among every card found, or a card
// file opened), its saves with their icons, descriptions, names, sizes and dates, its free blocks,
// the problems its check found, and the buttons of what can be done with it. What a button does
// is the panel's.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "savelink/card_listing.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace savelink {

class SaveList;

// The item data role that holds the icon frame a row shows.
inline constexpr int kIconFrameRole = Qt::UserRole + 1;

// The colour of the problems the check found, readable on `palette`'s window colour.
QColor ProblemColour(const QPalette& palette);

// The object names of a side's pieces.
struct CardSideNames {
    const char* places;  // the list of every card, from which the one shown is chosen
    const char* open;    // "Open card file..."
    const char* icon;    // the card's own icon, if it has one
    const char* summary;
    const char* list;
    const char* problems;
    const char* exportSaves;
    const char* importSaves;
    const char* deleteSaves;
    const char* format;    // offered for a blank card file
    const char* saveHere;  // "Save to PC" into this card file
    const char* loadHere;  // "Load from PC" from this card file
};

// A card that can be chosen, as the list names it.
struct CardChoice {
    card::Place place;
    QString label;
};

class CardSide : public QWidget {
    Q_OBJECT

public:
    enum class Action { Open, Export, Import, Delete, Format, SaveHere, LoadHere };

    // `empty`: what the heading says while no card is shown.
    CardSide(const CardSideNames& names, const QString& empty, QWidget* parent);

    void Show(CardListing listing);
    const CardListing& listing() const { return listing_; }
    // The card shown and its place; none while nothing is shown.
    const card::Place* place() const;
    const vmufs::Card* card() const { return listing_.card.get(); }
    // The saves selected, in the list's order however they were selected.
    std::vector<const vmufs::Save*> SelectedSaves() const;
    SaveList* list() const { return list_; }

    // The cards to choose from; the one shown stays the one chosen.
    void SetChoices(const std::vector<CardChoice>& choices);
    // Whether an action's button takes clicks now, and whether it shows at all.
    void SetAction(Action action, bool enabled, bool shown = true);

signals:
    void placeChosen(const card::Place& place);
    void actionAsked(CardSide::Action action);
    void selectionChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void ShowCardIcon();
    void ShowRows();
    void ShowProblems();
    void ShowChosen();
    void Animate();
    void UpdateProblemColour();
    QPushButton* ButtonOf(Action action) const;

    QString empty_;
    QComboBox* places_;
    QPushButton* open_;
    QLabel* icon_;
    QLabel* summary_;
    SaveList* list_;
    QLabel* problems_;
    QPushButton* export_;
    QPushButton* import_;
    QPushButton* delete_;
    QPushButton* format_;
    QPushButton* saveHere_;
    QPushButton* loadHere_;

    CardListing listing_;
    std::vector<CardChoice> choices_;
    QTimer animation_;
    QElapsedTimer clock_;
};

}  // namespace savelink

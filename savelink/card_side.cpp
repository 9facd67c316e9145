/*
 * Draws one card from the CardListing last given to Show() and turns clicks into signals, changing
 * no card itself. Show() stores the listing, then sets the heading, icon, rows, problems and
 * chosen place from it. Row n of the list, save n of the card and listing_.icons[n] belong
 * together: drawing, animation and selection index by that, so the rows must keep the order of the
 * saves. SetChoices() keeps the same pairing between choices_ and the entries of the card chooser.
 */
#include "savelink/card_side.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "card/card_words.h"
#include "savelink/core_text.h"
#include "savelink/qt_path.h"
#include "savelink/save_list.h"
#include "vmufs/text.h"

namespace savelink {

namespace {

constexpr int kAnimationTick = 50;     // ms between looks at the animated icons
// Whole-number division makes this 33, so a speed of 4 holds each frame for 132 ms. At speed 1 a
// frame is shorter than the tick, and some frames are passed over.
constexpr int kFrameUnit = 1000 / 30;  // ms per unit of a header's animation speed
constexpr int kProblemsShown = 5;

// Empty for a save without a creation time. The parts are padded with zeros, so 5 March 1999 at
// 9:07 gives "1999-03-05 09:07".
QString DateText(const vmufs::Save& save) {
    if (!save.created) return {};
    const vmufs::DateTime& t = *save.created;
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'));
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A button that keeps its room while hidden, so that both sides' lists stay as tall.
void KeepRoom(QPushButton* button) {
    // sizePolicy() returns a copy, so the changed policy has to be set back on the button.
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
}

}  // namespace

// Lightness runs from 0 to 255 and 128 splits it: a window of grey 32 gets the light red, one of
// grey 240 the dark red.
QColor ProblemColour(const QPalette& palette) {
    // Dark red on a light window, light red on a dark one: either reads at a contrast of 4.5.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xFF, 0x8A, 0x80)
                                                             : QColor(0xB0, 0x00, 0x20);
}

// Every widget is made with this one as its parent, which deletes them; the raw pointers stay good
// for as long as the side lives. The heading starts with `empty`, so the side reads correctly
// before the first Show().
CardSide::CardSide(const CardSideNames& names, const QString& empty, QWidget* parent)
    : QWidget(parent),
      empty_(empty),
      places_(new QComboBox(this)),
      open_(Button(QStringLiteral("Open card file..."), names.open, this)),
      icon_(new QLabel(this)),
      summary_(new QLabel(empty, this)),
      list_(new SaveList(this)),
      problems_(new QLabel(this)),
      export_(Button(QStringLiteral("Export..."), names.exportSaves, this)),
      import_(Button(QStringLiteral("Import..."), names.importSaves, this)),
      delete_(Button(QStringLiteral("Delete"), names.deleteSaves, this)),
      format_(Button(QStringLiteral("Format..."), names.format, this)),
      saveHere_(Button(QStringLiteral("Save to PC here"), names.saveHere, this)),
      loadHere_(Button(QStringLiteral("Load from PC here"), names.loadHere, this)) {
    places_->setObjectName(QString::fromLatin1(names.places));
    places_->setPlaceholderText(QStringLiteral("Choose a card..."));
    // The chooser's width comes from the 12 characters set below, not from its longest label, so a
    // long card name can't widen the side.
    places_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    places_->setMinimumContentsLength(12);
    icon_->setObjectName(QString::fromLatin1(names.icon));
    icon_->setFixedSize(vmufs::kIconSide, vmufs::kIconSide);
    icon_->hide();
    summary_->setObjectName(QString::fromLatin1(names.summary));
    summary_->setWordWrap(true);
    list_->setObjectName(QString::fromLatin1(names.list));
    problems_->setObjectName(QString::fromLatin1(names.problems));
    problems_->setWordWrap(true);
    UpdateProblemColour();
    problems_->hide();
    format_->setToolTip(
        QStringLiteral("Write the root block, FAT and directory as a console's formatting does"));
    saveHere_->setToolTip(
        QStringLiteral("Save to PC: the converter's card, whole, into this card file"));
    loadHere_->setToolTip(
        QStringLiteral("Load from PC: this card file, whole, onto the converter's card"));
    // These three stay hidden until SetAction() shows them; the other buttons are visible from the
    // start.
    for (QPushButton* button : {format_, saveHere_, loadHere_}) {
        KeepRoom(button);
        button->hide();
    }

    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Name"),
                            QStringLiteral("Blocks"), QStringLiteral("Date")});
    list_->setRootIsDecorated(false);
    list_->setIconSize(QSize(vmufs::kIconSide, vmufs::kIconSide));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The description column takes the spare width. Without this the date column, being last,
    // would stretch too.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) {
        list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }

    auto* chooser = new QHBoxLayout;
    chooser->addWidget(places_, 1);
    chooser->addWidget(open_);
    auto* heading = new QHBoxLayout;
    heading->addWidget(icon_);
    heading->addWidget(summary_, 1);
    auto* changes = new QHBoxLayout;
    for (QPushButton* button : {export_, import_, delete_, format_}) changes->addWidget(button);
    changes->addStretch();
    auto* whole = new QHBoxLayout;
    whole->addWidget(saveHere_);
    whole->addWidget(loadHere_);
    whole->addStretch();
    // Adding the rows to this layout hands them over to it. Only the list has a stretch factor
    // here, so it takes the height left over.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(chooser);
    layout->addLayout(heading);
    layout->addWidget(list_, 1);
    layout->addWidget(problems_);
    layout->addLayout(changes);
    layout->addLayout(whole);

    // `activated` comes only from the user's choice, not from setCurrentIndex(), so showing a card
    // doesn't ask for it again. It also comes when the entry already chosen is picked once more.
    connect(places_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < choices_.size()) {
            emit placeChosen(choices_[static_cast<std::size_t>(index)].place);
        }
    });
    const std::pair<QPushButton*, Action> actions[] = {
        {open_, Action::Open},        {export_, Action::Export}, {import_, Action::Import},
        {delete_, Action::Delete},    {format_, Action::Format}, {saveHere_, Action::SaveHere},
        {loadHere_, Action::LoadHere}};
    // The action is captured by value because the table is gone once the constructor returns.
    for (const auto& [button, action] : actions) {
        connect(button, &QPushButton::clicked, this, [this, action] { emit actionAsked(action); });
    }
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CardSide::selectionChanged);
    animation_.setInterval(kAnimationTick);
    connect(&animation_, &QTimer::timeout, this, &CardSide::Animate);
    // Started once and never reset: all icons count from the same moment, so those of equal speed
    // and frame count move together.
    clock_.start();
}

// The problem label has a colour of its own, which would stay as it was when the window turns
// light or dark. Setting the label's palette sends the event to the label, not here, so this
// doesn't repeat itself.
void CardSide::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) UpdateProblemColour();
    QWidget::changeEvent(event);
}

void CardSide::UpdateProblemColour() {
    QPalette shown = problems_->palette();
    shown.setColor(QPalette::WindowText, ProblemColour(palette()));
    problems_->setPalette(shown);
}

// Points into listing_, so it must not be kept past the next Show().
const card::Place* CardSide::place() const {
    return listing_.place ? &*listing_.place : nullptr;
}

// Replaces the listing first, since all the steps below read it through place() and card().
// Pointers taken earlier from place(), card() or SelectedSaves() must not be used after this. The
// heading's cases go from least to most known: no place, a place whose card could not be had, a
// blank card, an unformatted one, a formatted one. Blank comes before unformatted to get its own
// wording.
void CardSide::Show(CardListing listing) {
    listing_ = std::move(listing);
    const vmufs::Card* shown = card();
    const QString name = place() ? PlaceName(*place()) : QString();
    if (!place()) {
        summary_->setText(empty_);
    } else if (!shown) {
        summary_->setText(name + QStringLiteral(": ") + listing_.error);
    } else if (listing_.blank) {
        summary_->setText(name + QStringLiteral(": a blank card (every byte is 0), not formatted"));
    } else if (!shown->formatted()) {
        summary_->setText(name + QStringLiteral(": not a formatted card"));
    } else {
        // All three texts go in with one arg() call, so a "%2" within a card's name is left as it
        // is.
        summary_->setText(QStringLiteral("%1: %2, %3 free")
                              .arg(name, Counted(shown->saves().size(), "save", "saves"),
                                   Text(vmufs::BlockText(shown->freeBlocks()))));
    }
    summary_->setToolTip(place() && IsFilePlace(*place()) ? PathText(place()->path) : QString());
    ShowCardIcon();
    ShowRows();
    ShowProblems();
    ShowChosen();
}

void CardSide::ShowCardIcon() {
    icon_->hide();
    if (!card() || !card()->icon()) return;
    // The card's own icon, from its icon file.
    const vmufs::IconImage image = card()->icon()->Image();
    // The QImage only borrows the bytes of the local `image`; copy() gives it pixels of its own.
    icon_->setPixmap(QPixmap::fromImage(
        QImage(image.data(), vmufs::kIconSide, vmufs::kIconSide, QImage::Format_RGBA8888).copy()));
    icon_->setToolTip(Text(card()->icon()->description));
    icon_->show();
}

// Rebuilds every row, which also drops the selection. listing_.icons needs an entry for each save,
// though that entry may be empty: the row then has no icon and no frame number.
void CardSide::ShowRows() {
    list_->clear();
    animation_.stop();
    bool animated = false;
    // Gives the reference below something to refer to when there is no card, so the list simply
    // ends up empty.
    const std::vector<vmufs::Save> none;
    const std::vector<vmufs::Save>& saves = card() ? card()->saves() : none;
    for (std::size_t row = 0; row < saves.size(); ++row) {
        const vmufs::Save& save = saves[row];
        auto* item = new QTreeWidgetItem(list_);
        if (save.iconFile) {
            // The console hides its icon file; its header has only a short description.
            item->setText(0, QStringLiteral("Card icon: ") +
                                 (save.header ? Text(save.header->vmuDescription) : QString()));
        } else {
            item->setText(0, save.header ? Text(save.header->description) : QString());
        }
        item->setText(1, Text(save.name));
        // The name's own bytes go with the row, apart from the converted text that column 1 shows.
        item->setData(0, kSaveNameRole, QByteArray::fromStdString(save.name));
        item->setText(2, QString::number(save.blocks));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, DateText(save));
        item->setToolTip(0, save.header ? Text(save.header->vmuDescription) : QString());
        const std::vector<QImage>& frames = listing_.icons[row];
        if (!frames.empty()) {
            item->setIcon(0, QIcon(QPixmap::fromImage(frames.front())));
            item->setData(0, kIconFrameRole, 0);
        }
        animated = animated || frames.size() > 1;
    }
    // The timer was stopped above and runs again only if some icon has at least two frames.
    if (animated) animation_.start();
    // The list as a whole: under a window manager the rows of the earlier listing below the new
    // ones (a save deleted, one imported) kept their pixels otherwise, the summary above them
    // counting one save less than the rows showed.
    list_->viewport()->update();
}

void CardSide::ShowProblems() {
    problems_->hide();
    if (!card()) return;
    QStringList lines;
    for (const vmufs::Problem& problem : card()->problems()) {
        // With 8 problems the label shows 5 and "... and 3 more."; with exactly 5 the loop ends
        // before this and no such line is added.
        if (lines.size() == kProblemsShown) {
            lines.append(
                QStringLiteral("... and %1 more.").arg(card()->problems().size() - kProblemsShown));
            break;
        }
        lines.append(QStringLiteral("%1%2%3").arg(
            problem.IsWarning() ? QStringLiteral("Warning: ") : QString(),
            problem.save ? Text(*problem.save) + QStringLiteral(": ") : QString(),
            Text(problem.message)));
    }
    if (lines.isEmpty()) return;
    problems_->setText(lines.join(QLatin1Char('\n')));
    problems_->show();
}

// Works out each frame from the time passed instead of counting ticks, so a late tick skips ahead
// and the animation keeps its speed.
void CardSide::Animate() {
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const std::vector<QImage>& frames = listing_.icons[static_cast<std::size_t>(row)];
        if (frames.size() < 2) continue;
        // A save with several frames must have a header, as its speed is read here without a
        // check.
        const unsigned speed =
            card()->saves()[static_cast<std::size_t>(row)].header->animationSpeed;
        // A speed of 0 counts as 1, which keeps the division below from dividing by zero. For
        // example, speed 4 with 3 frames at 700 ms: 700 / 132 is 5, and 5 % 3 shows frame 2.
        const qint64 frameTime = std::max(1u, speed) * kFrameUnit;
        const int frame =
            static_cast<int>(clock_.elapsed() / frameTime % static_cast<qint64>(frames.size()));
        QTreeWidgetItem* item = list_->topLevelItem(row);
        // Most ticks fall within the same frame; skipping them saves making a new pixmap and
        // repainting the row.
        if (item->data(0, kIconFrameRole).toInt() == frame) continue;
        item->setIcon(0, QIcon(QPixmap::fromImage(frames[static_cast<std::size_t>(frame)])));
        item->setData(0, kIconFrameRole, frame);
    }
}

// The pointers lead into the card's own saves and last only until the next Show(). Empty when
// there is no card or nothing is selected.
std::vector<const vmufs::Save*> CardSide::SelectedSaves() const {
    std::vector<const vmufs::Save*> saves;
    if (!card()) return saves;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        saves.push_back(
            &card()->saves()[static_cast<std::size_t>(list_->indexOfTopLevelItem(item))]);
    }
    // The saves lie in one vector, so ordering their addresses orders them by row.
    std::ranges::sort(saves);  // in the list's order, however they were selected
    return saves;
}

void CardSide::SetChoices(const std::vector<CardChoice>& choices) {
    choices_ = choices;
    // Clearing and filling the chooser changes its current entry; the blocker keeps those changes
    // from being signalled.
    const QSignalBlocker quiet(places_);
    places_->clear();
    for (const CardChoice& choice : choices_) {
        places_->addItem(choice.label);
        const QString tip = IsFilePlace(choice.place) ? PathText(choice.place.path) : choice.label;
        places_->setItemData(places_->count() - 1, tip, Qt::ToolTipRole);
    }
    // clear() dropped the chosen entry, so it is looked up again among the new ones.
    ShowChosen();
}

// Finds the shown card by its PlaceKey. With no card shown, or one that isn't among the choices,
// the index stays -1 and the chooser shows its placeholder text.
void CardSide::ShowChosen() {
    const QSignalBlocker quiet(places_);
    int chosen = -1;
    for (std::size_t i = 0; place() && i < choices_.size(); ++i) {
        if (PlaceKey(choices_[i].place) == PlaceKey(*place())) chosen = static_cast<int>(i);
    }
    places_->setCurrentIndex(chosen);
    places_->setToolTip(chosen >= 0 ? places_->itemData(chosen, Qt::ToolTipRole).toString()
                                    : QString());
}

// A new Action needs a case here and a row in the constructor's table; without the case it would
// end up at loadHere_.
QPushButton* CardSide::ButtonOf(Action action) const {
    switch (action) {
        case Action::Open:
            return open_;
        case Action::Export:
            return export_;
        case Action::Import:
            return import_;
        case Action::Delete:
            return delete_;
        case Action::Format:
            return format_;
        case Action::SaveHere:
            return saveHere_;
        case Action::LoadHere:
            break;
    }
    return loadHere_;
}

// A hidden button gives up its room, except the three that went through KeepRoom().
void CardSide::SetAction(Action action, bool enabled, bool shown) {
    QPushButton* button = ButtonOf(action);
    button->setEnabled(enabled);
    button->setVisible(shown);
}

}  // namespace savelink

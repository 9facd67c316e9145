/*
 * Runs the panel of two cards: lists a card on either side, keeps the choices offered and decides
 * which actions are open. Work on a card goes through StartJob to host_, one job at a time; its
 * done function shows the result, and OnJobEnded refreshes the buttons and starts a listing that
 * had to wait. Searches for cards run on finder_ beside it and end in ShowChoices, which hands
 * both sides the same choices. converterCard_ holds the converter's card as last read, so a side
 * can show it without a job.
 */
#include "savelink/card_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>

#include "card/card_words.h"
#include "card/path_text.h"
#include "card/place_store.h"
#include "savelink/card_steps.h"
#include "savelink/qt_path.h"
#include "savelink/save_list.h"

namespace fs = std::filesystem;

namespace savelink {

CardPanel::CardPanel(SavelinkPresenter& messages, CardPanelPresenter& presenter, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      presenter_(presenter),
      sides_{new CardSide(kLeftCardNames, QStringLiteral("No card file is open."), this),
             new CardSide(kRightCardNames,
                          QStringLiteral("Choose a card to copy saves to or from."), this)},
      copyRight_(new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight),
                                 QStringLiteral("Copy"), this)),
      copyLeft_(new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("Copy"),
                                this)),
      status_(new QLabel(this)),
      progress_(new QProgressBar(this)) {
    setObjectName(kCardPanelName);
    copyRight_->setObjectName(kCopyRightButtonName);
    copyLeft_->setObjectName(kCopyLeftButtonName);
    // The arrow after the word, pointing at the card the saves go to.
    copyRight_->setLayoutDirection(Qt::RightToLeft);
    copyRight_->setToolTip(QStringLiteral(
        "Copy the saves selected on the left onto the card on the right (or drag them across)"));
    copyLeft_->setToolTip(QStringLiteral(
        "Copy the saves selected on the right onto the card on the left (or drag them across)"));
    status_->setObjectName(kCardStatusName);
    status_->setWordWrap(true);
    // Room for two lines (a copy's words and where the card as it was is kept), which the
    // panel's layout would otherwise squeeze into one.
    status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing());
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progress_->setObjectName(kCardProgressName);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(200);
    progress_->hide();

    auto* copies = new QVBoxLayout;
    copies->addStretch();
    copies->addWidget(copyRight_);
    copies->addWidget(copyLeft_);
    copies->addStretch();
    auto* cards = new QHBoxLayout;
    cards->addWidget(sides_[kLeft], 1);
    cards->addLayout(copies);
    cards->addWidget(sides_[kRight], 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(progress_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 10);
    layout->addLayout(cards, 1);
    layout->addLayout(bottom);

    // Both sides get the same wiring with the partner as source: a drop on a list copies from the
    // other card to this one. The drop rule is a function, so it reads the state of the moment and
    // not that of construction.
    for (CardSide* side : sides_) {
        CardSide& other = Other(*side);
        side->list()->SetPartner(other.list());
        side->list()->SetDropAllowed([this, side, &other] { return CanCopy(other, *side); });
        connect(side->list(), &SaveList::savesDropped, this,
                [this, side, &other](const std::vector<std::string>& names) {
                    Copy(other, *side, names);
                });
        connect(side, &CardSide::placeChosen, this,
                [this, side](const card::Place& place) { List(*side, place); });
        connect(side, &CardSide::actionAsked, this,
                [this, side](CardSide::Action action) { OnAction(*side, action); });
        connect(side, &CardSide::selectionChanged, this, &CardPanel::UpdateButtons);
    }
    connect(copyRight_, &QPushButton::clicked, this, [this] {
        Copy(SideOf(kLeft), SideOf(kRight), NamesOf(SideOf(kLeft).SelectedSaves()));
    });
    connect(copyLeft_, &QPushButton::clicked, this, [this] {
        Copy(SideOf(kRight), SideOf(kLeft), NamesOf(SideOf(kRight).SelectedSaves()));
    });
    connect(&host_, &job_host::JobHost::jobEnded, this, &CardPanel::OnJobEnded);
    connect(&finder_, &job_host::JobHost::jobEnded, this, [this] {
        if (std::exchange(findAgain_, false)) FindCards();
    });
    const fs::path data = card::UserDataFolder();
    if (!data.empty()) backups_ = card::BackupFolder(data);
    UpdateButtons();
    FindCards();
}

// Copies the names, since the pointers lead into a card that the side may replace while a job
// runs.
std::vector<std::string> CardPanel::NamesOf(const std::vector<const vmufs::Save*>& saves) {
    std::vector<std::string> names;
    for (const vmufs::Save* save : saves) names.push_back(save->name);
    return names;
}

void CardPanel::changeEvent(QEvent* event) {
    // Back at the window, the player may have made or removed cards elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FindCards();
    QWidget::changeEvent(event);
}

void CardPanel::FindCards() {
    // Requests during a search are merged: three of them set the same flag and lead to one more
    // search once this one ends.
    if (finder_.Running()) {
        findAgain_ = true;
        return;
    }
    finder_.Start([](const job::Context&) { return card::FindPlaces(card::DefaultPlaceSearch()); },
                  [this](std::vector<card::Place> found) {
                      found_ = std::move(found);
                      ShowChoices();
                      emit cardsFound();
                  });
}

// The order is the converter's card if it has been read, the cards found, the files opened, then
// the backups found. listed compares by PlaceKey with what has been added so far, so a file both
// found and opened appears once, under its found place.
void CardPanel::ShowChoices() {
    std::vector<CardChoice> choices;
    if (converterCard_) {
        choices.push_back({card::ConverterPlace(),
                           QStringLiteral("The converter's card (as read at %1)")
                               .arg(converterRead_.toString(QStringLiteral("HH:mm:ss")))});
    }
    const auto listed = [&choices](const card::Place& place) {
        return std::ranges::any_of(choices, [key = PlaceKey(place)](const CardChoice& choice) {
            return PlaceKey(choice.place) == key;
        });
    };
    // The cards found, the files opened among them before the backups, which come last.
    for (const bool backups : {false, true}) {
        for (const card::Place& place : found_) {
            if ((place.kind == card::PlaceKind::Backup) == backups && !listed(place)) {
                choices.push_back({place, PlaceChoice(place)});
            }
        }
        for (const card::Place& place : backups ? std::vector<card::Place>() : opened_) {
            if (!listed(place)) choices.push_back({place, PlaceChoice(place)});
        }
    }
    for (CardSide* side : sides_) side->SetChoices(choices);
}

// Prefers a place already known under the same key, so a file among the emulator cards keeps its
// kind and title. A new one is added to opened_, which outlasts later searches, while found_ is
// replaced by them.
card::Place CardPanel::PlaceOfFile(const QString& file) {
    const card::Place asFile{
        card::PlaceKind::CardFile, card::PathText(PathOf(file)), PathOf(file), {}, {}, {}};
    const QString key = PlaceKey(asFile);
    for (const std::vector<card::Place>* places : {&found_, &opened_}) {
        for (const card::Place& place : *places) {
            if (PlaceKey(place) == key) return place;
        }
    }
    opened_.push_back(asFile);
    ShowChoices();
    return asFile;
}

void CardPanel::ShowFile(const QString& file) {
    List(SideOf(kLeft), PlaceOfFile(file));
}

void CardPanel::ShowSavedCard(const QString& file) {
    const card::Place place = PlaceOfFile(file);
    // Where the file is shown already (the side that saved into it), else on the left.
    CardSide* side = sides_[kLeft];
    // There is no break at a match: if both sides show the file, the right one is taken.
    for (CardSide* each : sides_) {
        if (each->place() && PlaceKey(*each->place()) == PlaceKey(place)) side = each;
    }
    List(*side, place, true);
}

// The converter's card is shown from converterCard_ at once, even while a job runs. Another place
// is read in a job of its own, or noted in pendingListing_ if the host is busy.
void CardPanel::List(CardSide& side, const card::Place& place, bool fromConverter) {
    if (place.kind == card::PlaceKind::Converter && converterCard_) {
        status_->clear();
        side.Show(*converterCard_);
        UpdateButtons();
        emit updated();
        return;
    }
    // The panel's file work runs one job at a time: a listing asked for meanwhile (that of a
    // card just saved, during an export) comes once the job under way has ended.
    if (host_.Running()) {
        // One slot for a side: a later request replaces the earlier one, so the place asked for
        // last is the one listed.
        pendingListing_[&side == sides_[kLeft] ? kLeft : kRight] = Pending{place, fromConverter};
        return;
    }
    StartJob(
        false, [place](const job::Context&) { return CardListing::Read(place); },
        [this, target = &side, fromConverter](const CardListing& listing) {
            status_->clear();
            target->Show(listing);
            if (fromConverter && listing.card) ShowConverterCard(listing);
            emit updated();
        });
}

void CardPanel::ShowConverterCard(const CardListing& listing) {
    converterCard_ = listing;
    // The listing may come from the file the card was saved into, so its place is changed to the
    // converter's before it is shown or offered.
    converterCard_->place = card::ConverterPlace();
    converterRead_ = QDateTime::currentDateTime();
    for (CardSide* side : sides_) {
        if (side->place() && side->place()->kind == card::PlaceKind::Converter) {
            side->Show(*converterCard_);
        }
    }
    ShowChoices();
}

// Starts at most one listing a call, the left first, because reading takes the host. With files
// waiting on both sides behind an export, the left is read when the export ends and the right when
// that reading ends. The slot is emptied before List runs, which may fill it again.
void CardPanel::StartPendingListing() {
    for (const Side side : {kLeft, kRight}) {
        if (std::optional<Pending> pending = std::exchange(pendingListing_[side], std::nullopt)) {
            List(SideOf(side), pending->place, pending->fromConverter);
            return;
        }
    }
}

// Called while the arguments of host_.Start are built, so the window hears converterBusy(true)
// before the job begins. converterJob_ remembers until OnJobEnded that the bar and the signal are
// to be undone. Other jobs get an empty sink and leave the bar as it is.
job::ProgressSink CardPanel::BeginJob(bool converter) {
    converterJob_ = converter;
    if (!converter) return {};
    emit converterBusy(true);
    progress_->setValue(0);
    progress_->show();
    return [this](const job::Progress& reached) { ShowProgress(reached); };
}

void CardPanel::ShowProgress(const job::Progress& progress) {
    // Each stage of the card jobs runs the bar over the blocks anew, under the words of its step.
    if (progress.done == 0)
        status_->setText(StepText(static_cast<card::CardStage>(progress.stage)));
    // The range goes first, since QProgressBar ignores a value outside its range: 40 of 200 after
    // a stage of 20 would not register.
    progress_->setRange(0, static_cast<int>(progress.total));
    progress_->setValue(static_cast<int>(progress.done));
}

void CardPanel::OnJobEnded() {
    if (std::exchange(converterJob_, false)) {
        progress_->hide();
        emit converterBusy(false);
    }
    UpdateButtons();
    // Unless the job's end has started the next one itself.
    if (!host_.Running()) StartPendingListing();
}

void CardPanel::SetConverter(bool present, bool free) {
    converterPresent_ = present;
    converterFree_ = free;
    UpdateButtons();
}

void CardPanel::RequestClose(std::function<void()> closeNow) {
    host_.RequestClose(std::move(closeNow));
}

bool CardPanel::Reaches(const CardSide& side) const {
    return side.place() && side.place()->kind == card::PlaceKind::Converter;
}

// The one rule for copying, used by the copy buttons, by dropping and by Copy itself. all_of is
// true of an empty list, so an empty selection is tested apart. If either side is the converter's
// card, the converter has to be there and free.
bool CardPanel::CanCopy(const CardSide& from, const CardSide& to) const {
    if (host_.Running() || !from.card() || !to.card()) return false;
    if (PlaceKey(*from.place()) == PlaceKey(*to.place())) return false;
    // A backup is kept as it was taken; a card with problems is not changed.
    if (to.place()->kind == card::PlaceKind::Backup || to.card()->ChangeRefusal()) return false;
    if ((Reaches(from) || Reaches(to)) && !ConverterFree()) return false;
    const std::vector<const vmufs::Save*> selected = from.SelectedSaves();
    return !selected.empty() && std::ranges::all_of(selected, &vmufs::Save::intact);
}

// Works out the buttons from the state as it stands, so it has to run when that changes: a job
// starting or ending, a selection, the converter coming or going.
void CardPanel::UpdateButtons() {
    const bool busy = host_.Running();
    for (CardSide* side : sides_) {
        const card::Place* place = side->place();
        const vmufs::Card* card = side->card();
        const std::vector<const vmufs::Save*> selected = side->SelectedSaves();
        const bool file = place && IsFilePlace(*place);
        const bool backup = place && place->kind == card::PlaceKind::Backup;
        // Export asks less than this: it reads the card held in memory, so a backup or a card that
        // may not be changed can still be exported.
        const bool changeable = !busy && card && !card->ChangeRefusal() && !backup &&
                                (!Reaches(*side) || ConverterFree());
        side->SetAction(CardSide::Action::Open, !busy);
        side->SetAction(
            CardSide::Action::Export,
            !busy && !selected.empty() && std::ranges::all_of(selected, &vmufs::Save::intact));
        side->SetAction(CardSide::Action::Import, changeable);
        side->SetAction(CardSide::Action::Delete, changeable && !selected.empty());
        const bool blank = file && !backup && side->listing().blank;
        side->SetAction(CardSide::Action::Format, !busy && blank, blank);
        // "Save to PC" and "Load from PC" with this card file, while the converter is there.
        const bool whole = file && converterPresent_;
        // Saving replaces the file, so a backup is ruled out, while a file whose card could not be
        // read is allowed. Loading leaves the file as it is, so a backup will do, but its card
        // must have been read.
        side->SetAction(CardSide::Action::SaveHere, !busy && converterFree_ && whole && !backup,
                        whole && !backup);
        side->SetAction(CardSide::Action::LoadHere, !busy && converterFree_ && whole && card,
                        whole);
    }
    copyRight_->setEnabled(CanCopy(SideOf(kLeft), SideOf(kRight)));
    copyLeft_->setEnabled(CanCopy(SideOf(kRight), SideOf(kLeft)));
}

void CardPanel::Tell(const QString& text) {
    messages_.ShowMessage(
        {text, QStringLiteral("Savelink"), SavelinkPresenter::Icon::Error, window()});
}

// Copied into the jobs, so they need not read backups_ from their own thread; Reaching adds the
// way to the converter inside the job.
card::PlaceAccess CardPanel::Access() const {
    return {{}, backups_};
}

void CardPanel::OnAction(CardSide& side, CardSide::Action action) {
    switch (action) {
        case CardSide::Action::Open:
            OnOpen(side);
            return;
        case CardSide::Action::Export:
            OnExport(side);
            return;
        case CardSide::Action::Import:
            OnImport(side);
            return;
        case CardSide::Action::Delete:
            OnDelete(side);
            return;
        case CardSide::Action::Format:
            OnFormat(side);
            return;
        case CardSide::Action::SaveHere:
            OnSaveHere(side);
            return;
        case CardSide::Action::LoadHere:
            // No job of the panel's: the window does the transfer. The place is there because
            // UpdateButtons enables this action for card files alone.
            emit loadFromPcFrom(PathText(side.place()->path));
            return;
    }
}

}  // namespace savelink

#include "savelink/card_panel.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>

#include "card/card_backups.h"
#include "card/card_file.h"
#include "card/card_file_changes.h"
#include "card/card_words.h"
#include "card/converter_card.h"
#include "card/local_date.h"
#include "card/path_text.h"
#include "card/place_store.h"
#include "card/save_copy.h"
#include "savelink/card_steps.h"
#include "savelink/qt_path.h"
#include "savelink/save_list.h"
#include "vmufs/format.h"
#include "vmufs/text.h"

namespace fs = std::filesystem;

namespace savelink {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Counted(std::size_t count, const char* one, const char* many) {
    return Text(card::Counted(count, one, many));
}

QString FolderOf(const CardSide& side) {
    const card::Place* place = side.place();
    return place && IsFilePlace(*place) ? PathText(place->path.parent_path()) : QString();
}

// "PSO_GUILD", or "3 saves".
QString SavesText(const std::vector<std::string>& names) {
    return names.size() == 1 ? Text(names.front()) : Counted(names.size(), "save", "saves");
}

// Where a place's card was kept before a change, as the line below the lists tells it.
QString KeptText(const card::Place& place, const fs::path& backup) {
    if (backup.empty()) return {};
    return QStringLiteral(" %1 as it was is kept in %2.").arg(PlaceName(place), PathText(backup));
}

// The saves read for an import, or the words of the first file that would not read.
struct ReadSaves {
    std::vector<vmufs::SaveData> saves;
    QString error;
};

// What a formatting did: the card as formatted, and where the file as it was is kept.
struct Formatted {
    vmufs::Card card;
    fs::path backup;
};

// `access` reaching the converter through `converter`, which the job keeps open while it runs.
card::PlaceAccess Reaching(card::PlaceAccess access, card::ConverterLink& converter) {
    access.connect = [&converter] { return converter.Connect(); };
    return access;
}

}  // namespace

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
    for (CardSide* each : sides_) {
        if (each->place() && PlaceKey(*each->place()) == PlaceKey(place)) side = each;
    }
    List(*side, place, true);
}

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
    converterCard_->place = card::ConverterPlace();
    converterRead_ = QDateTime::currentDateTime();
    for (CardSide* side : sides_) {
        if (side->place() && side->place()->kind == card::PlaceKind::Converter) {
            side->Show(*converterCard_);
        }
    }
    ShowChoices();
}

void CardPanel::StartPendingListing() {
    for (const Side side : {kLeft, kRight}) {
        if (std::optional<Pending> pending = std::exchange(pendingListing_[side], std::nullopt)) {
            List(SideOf(side), pending->place, pending->fromConverter);
            return;
        }
    }
}

template <class Work, class Done>
void CardPanel::StartJob(bool converter, Work work, Done done) {
    converterJob_ = converter;
    job::ProgressSink progress;
    if (converter) {
        emit converterBusy(true);
        progress_->setValue(0);
        progress_->show();
        progress = [this](const job::Progress& reached) { ShowProgress(reached); };
    }
    host_.Start(std::move(work), std::move(done), progress);
    UpdateButtons();
}

void CardPanel::ShowProgress(const job::Progress& progress) {
    // Each stage of the card jobs runs the bar over the blocks anew, under the words of its step.
    if (progress.done == 0)
        status_->setText(StepText(static_cast<card::CardStage>(progress.stage)));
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

bool CardPanel::CanCopy(const CardSide& from, const CardSide& to) const {
    if (host_.Running() || !from.card() || !to.card()) return false;
    if (PlaceKey(*from.place()) == PlaceKey(*to.place())) return false;
    // A backup is kept as it was taken; a card with problems is not changed.
    if (to.place()->kind == card::PlaceKind::Backup || to.card()->ChangeRefusal()) return false;
    if ((Reaches(from) || Reaches(to)) && !ConverterFree()) return false;
    const std::vector<const vmufs::Save*> selected = from.SelectedSaves();
    return !selected.empty() && std::ranges::all_of(selected, &vmufs::Save::intact);
}

void CardPanel::UpdateButtons() {
    const bool busy = host_.Running();
    for (CardSide* side : sides_) {
        const card::Place* place = side->place();
        const vmufs::Card* card = side->card();
        const std::vector<const vmufs::Save*> selected = side->SelectedSaves();
        const bool file = place && IsFilePlace(*place);
        const bool backup = place && place->kind == card::PlaceKind::Backup;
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
            emit loadFromPcFrom(PathText(side.place()->path));
            return;
    }
}

void CardPanel::OnOpen(CardSide& side) {
    const std::optional<QString> file = presenter_.ChooseCardFile(window(), FolderOf(side));
    if (file) List(side, PlaceOfFile(*file));
}

std::optional<card::ExportPlan> CardPanel::PlanExport(
    const CardSide& side, const std::vector<const vmufs::Save*>& saves) {
    QStringList names;
    for (const vmufs::Save* save : saves) names.append(Text(save->name));
    const QStringList chosen = presenter_.ChooseExportFiles(window(), FolderOf(side), names);
    if (chosen.size() != names.size()) return std::nullopt;
    std::vector<fs::path> files;
    for (const QString& file : chosen) files.push_back(PathOf(file));
    card::ExportPlan plan(files);

    // A file already there is replaced only when the player agrees: once for all, or file by
    // file.
    const std::vector<std::size_t> inTheWay = plan.InTheWay();
    if (inTheWay.empty()) return plan;
    QStringList there;
    for (const std::size_t i : inTheWay) there.append(Text(card::InTheWayNames(plan.targets()[i])));
    const CardPanelPresenter::Replace answer = inTheWay.size() == 1
                                                   ? CardPanelPresenter::Replace::OneByOne
                                                   : presenter_.AskReplaceFiles(window(), there);
    if (answer == CardPanelPresenter::Replace::Cancel) return std::nullopt;
    for (const std::size_t i : inTheWay) {
        plan.Decide(i, answer == CardPanelPresenter::Replace::All ||
                           messages_.Ask(window(), Text(card::ReplaceQuestion(plan.targets()[i]))));
    }
    return plan;
}

void CardPanel::OnExport(CardSide& side) {
    const std::vector<const vmufs::Save*> saves = side.SelectedSaves();
    const std::optional<card::ExportPlan> plan = PlanExport(side, saves);
    if (!plan || plan->Exported() == 0) {
        if (plan) status_->setText(Text(card::ExportedText(*plan)));
        emit updated();
        return;
    }
    std::vector<std::size_t> rows;
    for (const vmufs::Save* save : saves) {
        rows.push_back(static_cast<std::size_t>(save - side.card()->saves().data()));
    }
    StartJob(
        false,
        [card = side.listing().card, rows, plan = *plan](const job::Context&) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const card::ExportTarget& target = plan.targets()[i];
                if (target.skipped) continue;
                const vmufs::Save& save = card->saves()[rows[i]];
                const job::Result<job::Done> exported =
                    card::ExportSaveFile(*card, save, target.file, target.existing);
                if (!exported) {
                    return Text(card::TellExportFailure(save.name, exported.error()).BoxText());
                }
            }
            return QString();
        },
        [this, said = Text(card::ExportedText(*plan))](const QString& error) {
            if (error.isEmpty()) {
                status_->setText(said);
            } else {
                Tell(error);
            }
            emit updated();
        });
}

void CardPanel::FinishWork(CardSide& side, const std::optional<CardListing>& changed,
                           const QString& error, const QString& done) {
    if (changed) {
        if (Reaches(side)) {
            ShowConverterCard(*changed);
        } else {
            side.Show(*changed);
        }
        status_->setText(done);
        // A backup of the card as it was has been kept.
        FindCards();
    }
    if (!error.isEmpty()) Tell(error);
    emit updated();
}

void CardPanel::OnImport(CardSide& side) {
    const QStringList files = presenter_.ChooseSaveFiles(window(), FolderOf(side));
    if (files.isEmpty()) return;
    StartJob(
        false,
        [files, now = card::LocalDateTime(std::time(nullptr))](const job::Context&) {
            ReadSaves read;
            for (const QString& file : files) {
                job::Result<vmufs::SaveData> save = card::ReadSaveFile(PathOf(file), now);
                if (!save) {
                    read.error =
                        Text(card::TellUnreadableSave(PathOf(file), save.error()).BoxText());
                    break;
                }
                read.saves.push_back(std::move(*save));
            }
            return read;
        },
        [this, target = &side](const ReadSaves& read) {
            if (!read.error.isEmpty()) {
                Tell(read.error);
                emit updated();
                return;
            }
            QStringList taken;
            for (const vmufs::SaveData& save : read.saves) {
                const QString name = Text(vmufs::DecodeText(save.name));
                if (target->card()->Find(name.toStdString())) taken.append(name);
            }
            if (!taken.isEmpty() && !AskToReplace(taken, QStringLiteral("the card"))) {
                emit updated();
                return;
            }
            ImportInto(*target, read.saves, !taken.isEmpty());
        });
}

bool CardPanel::AskToReplace(const QStringList& taken, const QString& card) {
    const bool one = taken.size() == 1;
    return messages_.Ask(
        window(),
        QStringLiteral("%1 already on %2. Replace %3?")
            .arg(one ? QStringLiteral("A save named ") + taken.front() + QStringLiteral(" is")
                     : QStringLiteral("Saves named ") + taken.join(QStringLiteral(", ")) +
                           QStringLiteral(" are"),
                 card, one ? QStringLiteral("it") : QStringLiteral("them")));
}

void CardPanel::ImportInto(CardSide& side, std::vector<vmufs::SaveData> saves, bool replace) {
    const QString done = QStringLiteral("Imported %1.").arg(Counted(saves.size(), "save", "saves"));
    const card::Place place = *side.place();
    StartJob(
        Reaches(side),
        [place, access = Access(), saves = std::move(saves), replace](const job::Context& context) {
            card::ConverterLink converter;
            const card::PlaceAccess reach = Reaching(access, converter);
            return card::ChangePlace(place, reach, context, [&](vmufs::Card& card) {
                return card::ImportSaves(card, saves, replace);
            });
        },
        [this, target = &side, place, done](const card::CardFileChange& change) {
            Finished(*target, place, card::ChangeWork::Import, change, done);
        });
}

void CardPanel::Finished(CardSide& side, const card::Place& place, card::ChangeWork work,
                         const card::CardFileChange& change, const QString& done) {
    if (!change.card) {
        const fs::path named = IsFilePlace(place) ? place.path : fs::path(u8"the converter's card");
        FinishWork(side, std::nullopt, Text(card::TellChange(work, named, change).BoxText()), {});
        return;
    }
    FinishWork(side, CardListing::Of(place, *change.card), {}, done);
}

void CardPanel::OnDelete(CardSide& side) {
    const std::vector<std::string> names = NamesOf(side.SelectedSaves());
    const card::Place place = *side.place();
    const QString what =
        names.size() == 1 ? Text(names.front()) : QStringLiteral("%1 saves").arg(names.size());
    if (!messages_.Ask(window(),
                       QStringLiteral("Delete %1 from %2?").arg(what, PlaceName(place)))) {
        return;
    }
    StartJob(
        Reaches(side),
        [place, access = Access(), names](const job::Context& context) {
            card::ConverterLink converter;
            const card::PlaceAccess reach = Reaching(access, converter);
            return card::ChangePlace(place, reach, context, [&](vmufs::Card& card) {
                return card::RemoveSaves(card, names);
            });
        },
        [this, target = &side, place,
         done = QStringLiteral("Deleted %1.").arg(what)](const card::CardFileChange& change) {
            Finished(*target, place, card::ChangeWork::Delete, change, done);
        });
}

void CardPanel::Copy(CardSide& from, CardSide& to, const std::vector<std::string>& names) {
    if (!CanCopy(from, to)) return;
    card::CopyRequest request;
    request.from = *from.place();
    request.to = *to.place();
    request.names = names;
    const QString toName = PlaceName(*to.place());
    const QString said = QStringLiteral("Copied %1 from %2 to %3.")
                             .arg(SavesText(names), PlaceName(*from.place()), toName);
    StartJob(
        Reaches(from) || Reaches(to),
        [this, request, toName, access = Access()](const job::Context& context) mutable {
            card::ConverterLink converter;
            const card::PlaceAccess reach = Reaching(access, converter);
            // The question the command line's --replace answers, asked of the player when the
            // cards as read show saves of those names.
            request.askReplace = [this, &context, toName](const std::vector<std::string>& taken) {
                QStringList names;
                for (const std::string& name : taken) names.append(Text(name));
                return host_.Ask<bool>(
                    context.cancel, [this, names, toName] { return AskToReplace(names, toName); },
                    false);
            };
            return card::CopySavesJob(request, reach, context);
        },
        [this, target = &to, place = *to.place(), said](const job::Result<card::CopyDone>& copied) {
            if (!copied) {
                const job::ErrorKind kind = copied.error().kind();
                const bool chosen =
                    kind == job::ErrorKind::Declined || kind == job::ErrorKind::Cancelled;
                FinishWork(
                    *target, std::nullopt,
                    chosen ? QString() : Text(card::TellCopyFailure(copied.error()).BoxText()), {});
                if (chosen) status_->setText(QStringLiteral("Nothing was copied."));
                return;
            }
            FinishWork(*target, CardListing::Of(place, copied->plan.result), {},
                       said + KeptText(place, copied->stored.backup));
        });
}

void CardPanel::OnFormat(CardSide& side) {
    const card::Place place = *side.place();
    if (!messages_.Ask(window(),
                       QStringLiteral("Format %1 as a console formats a card?\n%2 is blank: every "
                                      "byte is 0. Its root block, FAT and directory are written "
                                      "as a console's formatting writes them; the file as it is "
                                      "now is kept among the backups.")
                           .arg(PlaceName(place), PathText(place.path)))) {
        return;
    }
    StartJob(
        false,
        [place, access = Access(), now = card::LocalDateTime(std::time(nullptr))](
            const job::Context& context) -> job::Result<Formatted> {
            job::Result<vmufs::Card> before = card::ReadPlace(place, access, context);
            if (!before) return before.error();
            if (!IsBlank(*before)) {
                return job::Error(job::ErrorKind::Refused,
                                  "it is no longer blank; it was left as it is")
                    .Within("formatting " + place.name);
            }
            Formatted formatted{vmufs::FormatCard(*before, now), {}};
            const job::Result<card::Stored> stored =
                card::StorePlace(place, *before, formatted.card, access, context);
            if (!stored) return stored.error();
            formatted.backup = stored->backup;
            return formatted;
        },
        [this, target = &side, place](const job::Result<Formatted>& formatted) {
            if (!formatted) {
                FinishWork(*target, std::nullopt,
                           Text(card::TellFormatFailure(formatted.error()).BoxText()), {});
                return;
            }
            FinishWork(*target, CardListing::Of(place, formatted->card), {},
                       QStringLiteral("Formatted %1 as a console does: %2 free.")
                               .arg(PlaceName(place),
                                    Counted(formatted->card.freeBlocks(), "block", "blocks")) +
                           KeptText(place, formatted->backup));
        });
}

void CardPanel::OnSaveHere(CardSide& side) {
    const card::Place place = *side.place();
    const vmufs::Card* held = side.card();
    const QString now =
        held && held->formatted()
            ? QStringLiteral("It holds %1 now, which the converter's card replaces; ")
                  .arg(Counted(held->saves().size(), "save", "saves"))
            : QStringLiteral("The converter's card replaces what it holds; ");
    if (!messages_.Ask(window(),
                       QStringLiteral("Save the converter's card into %1 (%2)?\n%3the file as it "
                                      "is now is kept among the backups first.")
                           .arg(PlaceName(place), PathText(place.path), now))) {
        return;
    }
    // Before the window's "Save to PC" replaces it: not under a program that writes into it, and
    // not without a backup of what it holds.
    StartJob(
        false,
        [place, folder = backups_](const job::Context&) -> job::Result<fs::path> {
            if (job::Result<job::Done> writable = card::CheckWritable(place); !writable) {
                return writable.error();
            }
            return card::BackUpCardFile(place, folder);
        },
        [this, place](const job::Result<fs::path>& kept) {
            if (!kept) {
                Tell(Text(card::TellCannotSaveInto(kept.error()).BoxText()));
                emit updated();
                return;
            }
            status_->setText(KeptText(place, *kept).trimmed());
            FindCards();
            emit saveToPcInto(PathText(place.path));
            emit updated();
        });
}

}  // namespace savelink

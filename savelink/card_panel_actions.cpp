// What each of the card panel's buttons does with a card: open a file, export, import, delete,
// copy between the two cards, format a blank card, and a "Save to PC" into a card of the panel's.
#include <QLabel>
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
#include "savelink/card_panel.h"
#include "savelink/core_text.h"
#include "savelink/qt_path.h"
#include "vmufs/format.h"
#include "vmufs/text.h"

namespace fs = std::filesystem;

namespace savelink {

namespace {

// The folder a file dialog is given to begin in. The converter's card and a side without a place
// have none, which gives an empty string.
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
    // Empty without a backup, so callers can append the result as it is. The leading space parts
    // it from the sentence before; OnSaveHere, where it stands alone, trims it.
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
    // Nothing is connected yet: that happens when connect is called. The lambda holds a reference,
    // so converter has to outlive the returned access; the jobs therefore declare it first, in
    // their own body.
    access.connect = [&converter] { return converter.Connect(); };
    return access;
}

}  // namespace
void CardPanel::OnOpen(CardSide& side) {
    const std::optional<QString> file = presenter_.ChooseCardFile(window(), FolderOf(side));
    if (file) List(side, PlaceOfFile(*file));
}

std::optional<card::ExportPlan> CardPanel::PlanExport(
    const CardSide& side, const std::vector<const vmufs::Save*>& saves) {
    QStringList names;
    for (const vmufs::Save* save : saves) names.append(Text(save->name));
    const QStringList chosen = presenter_.ChooseExportFiles(window(), FolderOf(side), names);
    // The files must match the saves one to one, since targets are later paired with saves by
    // index. Another number, such as an empty list, counts as cancelled.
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
    // A single file skips the question for the whole list, as its own question is enough. With
    // three files in the way, All replaces the three without further questions, and OneByOne asks
    // three times.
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
    // No plan means the player cancelled; a plan that exports nothing still gets its words in the
    // status line. updated is emitted either way, as no job will do it.
    if (!plan || plan->Exported() == 0) {
        if (plan) status_->setText(Text(card::ExportedText(*plan)));
        emit updated();
        return;
    }
    std::vector<std::size_t> rows;
    for (const vmufs::Save* save : saves) {
        // The selected pointers lead into the card's own vector, so the difference is the save's
        // index: a pointer to the third save gives 2. The job takes these indexes with a share of
        // the card, which stays alive even if the side shows another one meanwhile.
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
                    // The first failure ends the export, and files written before it stay. An
                    // empty string stands for success.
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

// The common end of work that changes a card. changed holds the card as it is now and is empty
// when the work failed or was declined; an empty error opens no box, so a declined copy passes
// neither.
void CardPanel::FinishWork(CardSide& side, const std::optional<CardListing>& changed,
                           const QString& error, const QString& done) {
    if (changed) {
        // The converter's card may be on both sides and is kept in converterCard_, so it is
        // updated through ShowConverterCard; a file's listing goes to its own side.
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

// Two jobs with a question between them: the files are read first, without touching the card, then
// names already taken are put to the player, and ImportInto starts the second job, which changes
// the card.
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
                    // One unreadable file stops the import before anything is written, even if the
                    // files before it were read.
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
                // The name in the save's data is decoded to text first, the form in which Find
                // looks it up on the card.
                const QString name = Text(vmufs::DecodeText(save.name));
                if (target->card()->Find(name.toStdString())) taken.append(name);
            }
            if (!taken.isEmpty() && !AskToReplace(taken, QStringLiteral("the card"))) {
                emit updated();
                return;
            }
            // replace is true only when names were taken and the player agreed; with none taken,
            // the import starts without leave to replace.
            ImportInto(*target, read.saves, !taken.isEmpty());
        });
}

bool CardPanel::AskToReplace(const QStringList& taken, const QString& card) {
    const bool one = taken.size() == 1;
    // For one name this reads "A save named PSO_GUILD is already on the card. Replace it?" The
    // three parts go into a single arg call, which does not look for placeholders in inserted
    // text, so a name containing %2 stays as it is.
    return messages_.Ask(
        window(),
        QStringLiteral("%1 already on %2. Replace %3?")
            .arg(one ? QStringLiteral("A save named ") + taken.front() + QStringLiteral(" is")
                     : QStringLiteral("Saves named ") + taken.join(QStringLiteral(", ")) +
                           QStringLiteral(" are"),
                 card, one ? QStringLiteral("it") : QStringLiteral("them")));
}

void CardPanel::ImportInto(CardSide& side, std::vector<vmufs::SaveData> saves, bool replace) {
    // Counted here because the saves are moved into the job below and cannot be relied on
    // afterwards.
    const QString done = QStringLiteral("Imported %1.").arg(Counted(saves.size(), "save", "saves"));
    const card::Place place = *side.place();
    StartJob(
        Reaches(side),
        [place, access = Access(), saves = std::move(saves), replace](const job::Context& context) {
            card::ConverterLink converter;
            const card::PlaceAccess reach = Reaching(access, converter);
            // The edit runs on the card that ChangePlace hands it, so the listing's shared card
            // stays as it was shown.
            return card::ChangePlace(place, reach, context, [&](vmufs::Card& card) {
                return card::ImportSaves(card, saves, replace);
            });
        },
        [this, target = &side, place, done](const card::CardFileChange& change) {
            Finished(*target, place, card::ChangeWork::Import, change, done);
        });
}

// change.card decides: without it the work failed, and the box names the file, or the converter's
// card in fixed words. With it the new listing is built from the card in the result, without
// reading the place again.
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
    // Copied before the question, as the save pointers belong to the listing shown now.
    // UpdateButtons enables Delete for a changeable card with a selection, so the place is there
    // and names is not empty.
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
    // Both the copy buttons and a drop end here, so the rule is tested again just before the job
    // starts.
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
                // A declined question or a cancelled job is the player's own choice and opens no
                // box; other errors do. FinishWork is called in both cases, so that updated is
                // emitted.
                const job::ErrorKind kind = copied.error().kind();
                const bool chosen =
                    kind == job::ErrorKind::Declined || kind == job::ErrorKind::Cancelled;
                FinishWork(
                    *target, std::nullopt,
                    chosen ? QString() : Text(card::TellCopyFailure(copied.error()).BoxText()), {});
                if (chosen) status_->setText(QStringLiteral("Nothing was copied."));
                return;
            }
            // plan.result is the target's card with the copies on it, so it is listed without
            // reading the place again.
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
            // The card is read anew, because the file may have changed since it was listed: if an
            // emulator has formatted it meanwhile, it is no longer blank and the job refuses it.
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
                                    Text(vmufs::BlockText(formatted->card.freeBlocks()))) +
                           KeptText(place, formatted->backup));
        });
}

void CardPanel::OnSaveHere(CardSide& side) {
    const card::Place place = *side.place();
    const vmufs::Card* held = side.card();
    // The count needs a formatted card. A blank file, or one that could not be read as a card,
    // gets the general words, as this action is open for them too.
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
            // The test comes before the backup, so a file that cannot be written is not backed up.
            // An error from either step keeps saveToPcInto from being emitted, and the file is
            // left alone.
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
            // Emitted once the backup is made, told in the status line and being looked for among
            // the cards. The transfer itself is the window's, which is why this job counts as one
            // that does not reach the converter.
            emit saveToPcInto(PathText(place.path));
            emit updated();
        });
}

}  // namespace savelink

#include "savelink/card_panel.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <functional>

#include "card/card_file.h"
#include "card/card_file_changes.h"
#include "card/card_words.h"
#include "card/local_date.h"
#include "savelink/qt_path.h"
#include "vmufs/text.h"

namespace savelink {

namespace {

constexpr int kAnimationTick = 50;     // ms between looks at the animated icons
constexpr int kFrameUnit = 1000 / 30;  // ms per unit of a header's animation speed
constexpr int kProblemsShown = 5;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Counted(std::size_t count, const char* one, const char* many) {
    return Text(card::Counted(count, one, many));
}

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

QString FolderOf(const QString& file) {
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// The saves read for an import, or the words of the first file that would not read.
struct ReadSaves {
    std::vector<vmufs::SaveData> saves;
    QString error;
};

}  // namespace

QColor ProblemColour(const QPalette& palette) {
    // Dark red on a light window, light red on a dark one: either reads at a contrast of 4.5.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xFF, 0x8A, 0x80)
                                                             : QColor(0xB0, 0x00, 0x20);
}

// What a job hands back: the file's listing as it now is, or why there is none.
struct CardPanel::Listing {
    QString file;
    std::shared_ptr<const vmufs::Card> card;
    std::vector<std::vector<QImage>> icons;
    QString error;   // the file could not be read, or a change was refused
    QString status;  // what was done

    static Listing Of(const QString& file, const vmufs::Card& card) {
        Listing listing{file, std::make_shared<const vmufs::Card>(card), {}, {}, {}};
        for (const vmufs::Save& save : card.saves()) {
            std::vector<QImage>& frames = listing.icons.emplace_back();
            for (const vmufs::IconImage& icon : card.Icons(save)) {
                frames.push_back(
                    QImage(icon.data(), vmufs::kIconSide, vmufs::kIconSide, QImage::Format_RGBA8888)
                        .copy());
            }
        }
        return listing;
    }

    static Listing Load(const QString& file) {
        const job::Result<vmufs::Card> loaded =
            card::LoadListedFile(PathOf(file), card::LocalDateTime(std::time(nullptr)));
        if (!loaded) return {file, nullptr, {}, Text(loaded.error().Describe()), {}};
        return Of(file, *loaded);
    }

    // Makes `change` on the card file and writes it back; the listing of the card as changed,
    // whose status says `done`, or the words of why it was not changed.
    static Listing Change(const QString& file, card::ChangeWork work,
                          const std::function<job::Result<job::Done>(vmufs::Card&)>& change,
                          const QString& done) {
        const card::CardFileChange changed = card::ChangeCardFile(PathOf(file), change);
        if (!changed.card) {
            return {file,
                    nullptr,
                    {},
                    Text(card::TellChange(work, PathOf(file), changed).BoxText()),
                    {}};
        }
        Listing listing = Of(file, *changed.card);
        listing.status = done;
        return listing;
    }
};

CardPanel::CardPanel(SavelinkPresenter& messages, CardPanelPresenter& presenter, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      presenter_(presenter),
      icon_(new QLabel(this)),
      summary_(new QLabel(QStringLiteral("No card file is open."), this)),
      list_(new QTreeWidget(this)),
      problems_(new QLabel(this)),
      status_(new QLabel(this)),
      open_(new QPushButton(QStringLiteral("Open card file..."), this)),
      export_(new QPushButton(QStringLiteral("Export..."), this)),
      import_(new QPushButton(QStringLiteral("Import..."), this)),
      delete_(new QPushButton(QStringLiteral("Delete"), this)) {
    setObjectName(kCardPanelName);
    list_->setObjectName(kCardListName);
    summary_->setObjectName(kCardSummaryName);
    icon_->setObjectName(kCardIconName);
    icon_->setFixedSize(vmufs::kIconSide, vmufs::kIconSide);
    icon_->hide();
    problems_->setObjectName(kCardProblemsName);
    status_->setObjectName(kCardStatusName);
    open_->setObjectName(kOpenCardButtonName);
    export_->setObjectName(kExportButtonName);
    import_->setObjectName(kImportButtonName);
    delete_->setObjectName(kDeleteButtonName);

    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Name"),
                            QStringLiteral("Blocks"), QStringLiteral("Date")});
    list_->setRootIsDecorated(false);
    list_->setIconSize(QSize(32, 32));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) {
        list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    problems_->setWordWrap(true);
    UpdateProblemColour();
    problems_->hide();
    status_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {open_, export_, import_, delete_}) buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(icon_);
    heading->addWidget(summary_, 1);
    layout->addLayout(heading);
    layout->addWidget(list_, 1);
    layout->addWidget(problems_);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(open_, &QPushButton::clicked, this, &CardPanel::OnOpen);
    connect(export_, &QPushButton::clicked, this, &CardPanel::OnExport);
    connect(import_, &QPushButton::clicked, this, &CardPanel::OnImport);
    connect(delete_, &QPushButton::clicked, this, &CardPanel::OnDelete);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CardPanel::UpdateButtons);
    connect(&host_, &job_host::JobHost::jobEnded, this, &CardPanel::OnJobEnded);
    animation_.setInterval(kAnimationTick);
    connect(&animation_, &QTimer::timeout, this, &CardPanel::Animate);
    clock_.start();
    UpdateButtons();
}

void CardPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) UpdateProblemColour();
    QWidget::changeEvent(event);
}

void CardPanel::UpdateProblemColour() {
    QPalette shown = problems_->palette();
    shown.setColor(QPalette::WindowText, ProblemColour(palette()));
    problems_->setPalette(shown);
}

void CardPanel::ShowFile(const QString& file) {
    // The panel's file work runs one job at a time: a listing asked for meanwhile (that of a
    // card just saved, during an export) comes once the job under way has ended.
    if (host_.Running()) {
        pendingListing_ = file;
        return;
    }
    host_.Start([file](const job::Context&) { return Listing::Load(file); },
                [this](const Listing& listing) {
                    ShowListing(listing);
                    emit updated();
                });
    UpdateButtons();
}

void CardPanel::OnJobEnded() {
    UpdateButtons();
    // Unless the job's end has started the next one itself.
    if (!host_.Running() && !pendingListing_.isEmpty())
        ShowFile(std::exchange(pendingListing_, {}));
}

void CardPanel::ShowListing(const Listing& listing) {
    file_ = listing.file;
    card_ = listing.card;
    icons_ = listing.icons;
    status_->setText(listing.status);
    const QString name = QFileInfo(listing.file).fileName();
    if (!card_) {
        summary_->setText(name + QStringLiteral(": ") + listing.error);
    } else if (!card_->formatted()) {
        summary_->setText(name + QStringLiteral(": not a formatted card"));
    } else {
        summary_->setText(QStringLiteral("%1: %2, %3 free")
                              .arg(name, Counted(card_->saves().size(), "save", "saves"),
                                   Counted(card_->freeBlocks(), "block", "blocks")));
    }
    ShowCardIcon();
    ShowRows();
    ShowProblems();
}

void CardPanel::ShowCardIcon() {
    icon_->hide();
    if (!card_ || !card_->icon()) return;
    // The card's own icon, from its icon file.
    const vmufs::IconImage image = card_->icon()->Image();
    icon_->setPixmap(QPixmap::fromImage(
        QImage(image.data(), vmufs::kIconSide, vmufs::kIconSide, QImage::Format_RGBA8888).copy()));
    icon_->setToolTip(Text(card_->icon()->description));
    icon_->show();
}

void CardPanel::ShowRows() {
    list_->clear();
    animation_.stop();
    bool animated = false;
    for (std::size_t row = 0; card_ && row < card_->saves().size(); ++row) {
        const vmufs::Save& save = card_->saves()[row];
        auto* item = new QTreeWidgetItem(list_);
        if (save.iconFile) {
            // The console hides its icon file; its header has only a short description.
            item->setText(0, QStringLiteral("Card icon: ") +
                                 (save.header ? Text(save.header->vmuDescription) : QString()));
        } else {
            item->setText(0, save.header ? Text(save.header->description) : QString());
        }
        item->setText(1, Text(save.name));
        item->setText(2, QString::number(save.blocks));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, DateText(save));
        item->setToolTip(0, save.header ? Text(save.header->vmuDescription) : QString());
        if (!icons_[row].empty()) {
            item->setIcon(0, QIcon(QPixmap::fromImage(icons_[row].front())));
            item->setData(0, kIconFrameRole, 0);
        }
        animated = animated || icons_[row].size() > 1;
    }
    if (animated) animation_.start();
    // The list as a whole: under a window manager the rows of the earlier listing below the new
    // ones (a save deleted, one imported) kept their pixels otherwise, the summary above them
    // counting one save less than the rows showed.
    list_->viewport()->update();
}

void CardPanel::ShowProblems() {
    problems_->hide();
    if (!card_) return;
    QStringList lines;
    for (const vmufs::Problem& problem : card_->problems()) {
        if (lines.size() == kProblemsShown) {
            lines.append(
                QStringLiteral("... and %1 more.").arg(card_->problems().size() - kProblemsShown));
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

void CardPanel::Animate() {
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const std::vector<QImage>& frames = icons_[static_cast<std::size_t>(row)];
        if (frames.size() < 2) continue;
        const unsigned speed = card_->saves()[static_cast<std::size_t>(row)].header->animationSpeed;
        const qint64 frameTime = std::max(1u, speed) * kFrameUnit;
        const int frame =
            static_cast<int>(clock_.elapsed() / frameTime % static_cast<qint64>(frames.size()));
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (item->data(0, kIconFrameRole).toInt() == frame) continue;
        item->setIcon(0, QIcon(QPixmap::fromImage(frames[static_cast<std::size_t>(frame)])));
        item->setData(0, kIconFrameRole, frame);
    }
}

std::vector<const vmufs::Save*> CardPanel::SelectedSaves() const {
    std::vector<const vmufs::Save*> saves;
    if (!card_) return saves;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        saves.push_back(
            &card_->saves()[static_cast<std::size_t>(list_->indexOfTopLevelItem(item))]);
    }
    std::ranges::sort(saves);  // in the list's order, however they were selected
    return saves;
}

void CardPanel::UpdateButtons() {
    const bool busy = host_.Running();
    const std::vector<const vmufs::Save*> selected = SelectedSaves();
    const bool changeable = !busy && card_ && !card_->ChangeRefusal();
    open_->setEnabled(!busy);
    export_->setEnabled(!busy && !selected.empty() &&
                        std::ranges::all_of(selected, &vmufs::Save::intact));
    import_->setEnabled(changeable);
    delete_->setEnabled(changeable && !selected.empty());
}

void CardPanel::Tell(const QString& text) {
    messages_.ShowMessage(
        {text, QStringLiteral("Savelink"), SavelinkPresenter::Icon::Error, window()});
}

void CardPanel::OnOpen() {
    const std::optional<QString> file = presenter_.ChooseCardFile(window(), FolderOf(file_));
    if (file) ShowFile(*file);
}

std::optional<card::ExportPlan> CardPanel::PlanExport(
    const std::vector<const vmufs::Save*>& saves) {
    QStringList names;
    for (const vmufs::Save* save : saves) names.append(Text(save->name));
    const QStringList chosen = presenter_.ChooseExportFiles(window(), FolderOf(file_), names);
    if (chosen.size() != names.size()) return std::nullopt;
    std::vector<std::filesystem::path> files;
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

void CardPanel::OnExport() {
    const std::vector<const vmufs::Save*> saves = SelectedSaves();
    const std::optional<card::ExportPlan> plan = PlanExport(saves);
    if (!plan || plan->Exported() == 0) {
        if (plan) status_->setText(Text(card::ExportedText(*plan)));
        emit updated();
        return;
    }
    std::vector<std::size_t> rows;
    for (const vmufs::Save* save : saves) {
        rows.push_back(static_cast<std::size_t>(save - card_->saves().data()));
    }
    host_.Start(
        [card = card_, rows, plan = *plan](const job::Context&) {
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
    UpdateButtons();
}

void CardPanel::FinishChange(const Listing& listing) {
    if (listing.card) ShowListing(listing);
    if (!listing.error.isEmpty()) Tell(listing.error);
    emit updated();
}

void CardPanel::OnImport() {
    const QStringList files = presenter_.ChooseSaveFiles(window(), FolderOf(file_));
    if (files.isEmpty()) return;
    host_.Start(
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
        [this](const ReadSaves& read) {
            if (!read.error.isEmpty()) {
                Tell(read.error);
                emit updated();
                return;
            }
            QStringList taken;
            for (const vmufs::SaveData& save : read.saves) {
                const QString name = Text(vmufs::DecodeText(save.name));
                if (card_->Find(name.toStdString())) taken.append(name);
            }
            if (!taken.isEmpty() && !AskToReplace(taken)) {
                emit updated();
                return;
            }
            ImportInto(read.saves, !taken.isEmpty());
        });
    UpdateButtons();
}

bool CardPanel::AskToReplace(const QStringList& taken) {
    const bool one = taken.size() == 1;
    return messages_.Ask(
        window(),
        QStringLiteral("%1 already on the card. Replace %2?")
            .arg(one ? QStringLiteral("A save named ") + taken.front() + QStringLiteral(" is")
                     : QStringLiteral("Saves named ") + taken.join(QStringLiteral(", ")) +
                           QStringLiteral(" are"),
                 one ? QStringLiteral("it") : QStringLiteral("them")));
}

void CardPanel::ImportInto(std::vector<vmufs::SaveData> saves, bool replace) {
    const QString done = QStringLiteral("Imported %1.").arg(Counted(saves.size(), "save", "saves"));
    host_.Start(
        [file = file_, saves = std::move(saves), replace, done](const job::Context&) {
            return Listing::Change(
                file, card::ChangeWork::Import,
                [&](vmufs::Card& card) { return card::ImportSaves(card, saves, replace); }, done);
        },
        [this](const Listing& listing) { FinishChange(listing); });
    UpdateButtons();
}

void CardPanel::OnDelete() {
    std::vector<std::string> names;
    for (const vmufs::Save* save : SelectedSaves()) names.push_back(save->name);
    const QString what =
        names.size() == 1 ? Text(names.front()) : QStringLiteral("%1 saves").arg(names.size());
    if (!messages_.Ask(
            window(),
            QStringLiteral("Delete %1 from %2?").arg(what, QFileInfo(file_).fileName()))) {
        return;
    }
    host_.Start(
        [file = file_, names, done = QStringLiteral("Deleted %1.").arg(what)](const job::Context&) {
            return Listing::Change(
                file, card::ChangeWork::Delete,
                [&](vmufs::Card& card) { return card::RemoveSaves(card, names); }, done);
        },
        [this](const Listing& listing) { FinishChange(listing); });
    UpdateButtons();
}

}  // namespace savelink

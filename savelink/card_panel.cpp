#include "savelink/card_panel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "card/card_file.h"
#include "savelink/qt_path.h"
#include "vmufs/text.h"

namespace {

constexpr int kAnimationTick = 50;     // ms between looks at the animated icons
constexpr int kFrameUnit = 1000 / 30;  // ms per unit of a header's animation speed
constexpr int kProblemsShown = 5;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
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

vmufs::DateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(),  now.date().day(),
            now.time().hour(), now.time().minute(), now.time().second()};
}

}  // namespace

// What a worker hands back: the file's listing as it now is, or why there is none.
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
        LoadedCardFile loaded = LoadCardFile(PathOf(file));
        if (!loaded.card) return {file, nullptr, {}, Text(loaded.error), {}};
        return Of(file, *loaded.card);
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
    problems_->setStyleSheet(QStringLiteral("color: #B00020;"));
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
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CardPanel::updateButtons);
    animation_.setInterval(kAnimationTick);
    connect(&animation_, &QTimer::timeout, this, &CardPanel::animate);
    clock_.start();
    updateButtons();
}

CardPanel::~CardPanel() {
    // A worker may still be writing a file; what it hands back is dropped with the panel.
    if (worker_.joinable()) worker_.join();
}

template <typename Result>
void CardPanel::inWorker(std::function<Result()> work, std::function<void(Result)> done) {
    // A start while a worker runs (the listing of a card just saved, during an export) waits
    // for it: the panel's file work runs one piece at a time.
    if (busy_) {
        waiting_.push_back([this, work = std::move(work), done = std::move(done)] {
            inWorker<Result>(work, done);
        });
        return;
    }
    busy_ = true;
    updateButtons();
    worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        // Back on the window's thread, which joins the worker (it is ending) before it goes on.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), done = std::move(done)]() mutable {
                worker_.join();
                busy_ = false;
                done(std::move(result));
                updateButtons();
                // Unless `done` has started the next piece itself.
                if (!busy_ && !waiting_.empty()) {
                    const std::function<void()> next = std::move(waiting_.front());
                    waiting_.pop_front();
                    next();
                }
            },
            Qt::QueuedConnection);
    });
}

void CardPanel::showFile(const QString& file) {
    inWorker<Listing>([file] { return Listing::Load(file); },
                      [this](Listing listing) {
                          show(listing);
                          emit updated();
                      });
}

void CardPanel::show(const Listing& listing) {
    file_ = listing.file;
    card_ = listing.card;
    icons_ = listing.icons;
    list_->clear();
    problems_->hide();
    status_->setText(listing.status);
    animation_.stop();
    const QString name = QFileInfo(listing.file).fileName();
    icon_->hide();
    if (card_ && card_->icon()) {
        // The card's own icon, from its icon file.
        const vmufs::IconImage image = card_->icon()->Image();
        icon_->setPixmap(QPixmap::fromImage(
            QImage(image.data(), vmufs::kIconSide, vmufs::kIconSide, QImage::Format_RGBA8888)
                .copy()));
        icon_->setToolTip(Text(card_->icon()->description));
        icon_->show();
    }
    if (!card_) {
        summary_->setText(name + QStringLiteral(": ") + listing.error);
        return;
    }
    summary_->setText(card_->formatted() ? QStringLiteral("%1: %2 saves, %3 blocks free")
                                               .arg(name)
                                               .arg(card_->saves().size())
                                               .arg(card_->freeBlocks())
                                         : name + QStringLiteral(": not a formatted card"));
    bool animated = false;
    for (std::size_t row = 0; row < card_->saves().size(); ++row) {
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
    if (!lines.isEmpty()) {
        problems_->setText(lines.join(QLatin1Char('\n')));
        problems_->show();
    }
}

void CardPanel::animate() {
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

std::vector<const vmufs::Save*> CardPanel::selectedSaves() const {
    std::vector<const vmufs::Save*> saves;
    if (!card_) return saves;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        saves.push_back(
            &card_->saves()[static_cast<std::size_t>(list_->indexOfTopLevelItem(item))]);
    }
    std::ranges::sort(saves);  // in the list's order, however they were selected
    return saves;
}

void CardPanel::updateButtons() {
    const std::vector<const vmufs::Save*> selected = selectedSaves();
    const bool changeable = !busy_ && card_ && !card_->ChangeRefusal();
    open_->setEnabled(!busy_);
    export_->setEnabled(!busy_ && !selected.empty() &&
                        std::ranges::all_of(selected, &vmufs::Save::intact));
    import_->setEnabled(changeable);
    delete_->setEnabled(changeable && !selected.empty());
}

void CardPanel::tell(const QString& text) {
    messages_.showMessage(
        {text, QStringLiteral("Savelink"), SavelinkPresenter::Icon::Error, window()});
}

void CardPanel::OnOpen() {
    const std::optional<QString> file = presenter_.chooseCardFile(window(), FolderOf(file_));
    if (file) showFile(*file);
}

void CardPanel::OnExport() {
    const std::vector<const vmufs::Save*> saves = selectedSaves();
    QStringList names;
    for (const vmufs::Save* save : saves) names.append(Text(save->name));
    const QStringList chosen = presenter_.chooseExportFiles(window(), FolderOf(file_), names);
    if (chosen.size() != names.size()) return;
    std::vector<std::filesystem::path> paths;
    for (const QString& file : chosen) paths.push_back(PathOf(file));
    const std::vector<std::filesystem::path> targets = DistinctExportFiles(paths);

    // A file already there is replaced only when the player agrees: once for all, or file by
    // file; a file kept means its save is not exported.
    std::vector<std::size_t> inTheWay;
    QStringList inTheWayNames;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        QStringList there;
        for (const std::filesystem::path& file : ExportedFiles(targets[i])) {
            std::error_code ignored;
            if (std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) {
                there.append(PathText(file.filename()));
            }
        }
        if (there.isEmpty()) continue;
        inTheWay.push_back(i);
        inTheWayNames.append(there.join(QStringLiteral(" and ")));
    }
    std::vector<ExistingFiles> existing(targets.size(), ExistingFiles::Keep);
    std::vector<bool> kept(targets.size(), false);
    if (!inTheWay.empty()) {
        const CardPanelPresenter::Replace answer =
            inTheWay.size() == 1 ? CardPanelPresenter::Replace::OneByOne
                                 : presenter_.askReplaceFiles(window(), inTheWayNames);
        if (answer == CardPanelPresenter::Replace::Cancel) {
            emit updated();
            return;
        }
        for (std::size_t k = 0; k < inTheWay.size(); ++k) {
            const std::size_t i = inTheWay[k];
            const QString& what = inTheWayNames[static_cast<int>(k)];
            const bool pair = what.contains(QStringLiteral(" and "));
            const QString question = (pair ? QStringLiteral("%1 already exist in %2. Replace them?")
                                           : QStringLiteral("%1 already exists in %2. Replace it?"))
                                         .arg(what, FolderOf(PathText(targets[i])));
            if (answer == CardPanelPresenter::Replace::All || messages_.ask(window(), question)) {
                existing[i] = ExistingFiles::Replace;
            } else {
                kept[i] = true;
            }
        }
    }
    std::vector<std::size_t> rows;
    std::vector<std::filesystem::path> files;
    std::vector<ExistingFiles> modes;
    for (std::size_t i = 0; i < saves.size(); ++i) {
        if (kept[i]) continue;
        rows.push_back(static_cast<std::size_t>(saves[i] - card_->saves().data()));
        files.push_back(targets[i]);
        modes.push_back(existing[i]);
    }
    const std::size_t skipped = saves.size() - rows.size();
    const QString folder = FolderOf(PathText(targets.front()));
    if (rows.empty()) {
        status_->setText(QStringLiteral("Nothing was exported; the files there are kept."));
        emit updated();
        return;
    }
    inWorker<QString>(
        [card = card_, rows, files, modes] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                std::string error;
                if (ExportSaveFile(*card, card->saves()[rows[i]], files[i], modes[i], error) !=
                    ExportResult::Written) {
                    return QStringLiteral("Can't Export %1\n%2")
                        .arg(Text(card->saves()[rows[i]].name), Text(error));
                }
            }
            return QString();
        },
        [this, count = rows.size(), skipped, folder, only = files.front()](QString error) {
            if (error.isEmpty()) {
                // One file pair is named, as its name may differ from the one chosen.
                QStringList written;
                for (const std::filesystem::path& file : ExportedFiles(only)) {
                    written.append(PathText(file.filename()));
                }
                QString text =
                    count == 1 ? QStringLiteral("Exported 1 save to %1 as %2.")
                                     .arg(folder, written.join(QStringLiteral(" and ")))
                               : QStringLiteral("Exported %1 saves to %2.").arg(count).arg(folder);
                if (skipped > 0) {
                    text +=
                        QStringLiteral(" %1 not exported: the files there are kept.").arg(skipped);
                }
                status_->setText(text);
            } else {
                tell(error);
            }
            emit updated();
        });
}

namespace {

struct ReadSaves {
    std::vector<vmufs::SaveData> saves;
    QString error;
};

// Loads the card file again, makes `change` on it and writes it back; the file changes only
// when the change was made and the whole card is written.
template <typename Change>
CardPanel::Listing ChangeCardFile(const QString& file, Change change, const QString& done) {
    LoadedCardFile loaded = LoadCardFile(PathOf(file));
    if (!loaded.card) return {file, nullptr, {}, Text(loaded.error), {}};
    vmufs::Card& card = *loaded.card;
    if (const std::optional<std::string> refusal = card.ChangeRefusal()) {
        return {file, nullptr, {}, Text(*refusal), {}};
    }
    if (const std::optional<std::string> refusal = change(card)) {
        return {file, nullptr, {}, Text(*refusal), {}};
    }
    std::string error;
    if (!StoreCardFile(PathOf(file), card, error)) {
        return {file, nullptr, {}, QStringLiteral("Can't Write %1\n%2").arg(file, Text(error)), {}};
    }
    CardPanel::Listing listing = CardPanel::Listing::Of(file, card);
    listing.status = done;
    return listing;
}

}  // namespace

void CardPanel::finishChange(const Listing& listing) {
    if (listing.card) show(listing);
    if (!listing.error.isEmpty()) tell(listing.error);
    emit updated();
}

void CardPanel::OnImport() {
    const QStringList files = presenter_.chooseSaveFiles(window(), FolderOf(file_));
    if (files.isEmpty()) return;
    inWorker<ReadSaves>(
        [files, now = Now()] {
            ReadSaves read;
            for (const QString& file : files) {
                vmufs::ParsedSave parsed = ReadSaveFile(PathOf(file), now);
                if (!parsed.save) {
                    read.error = QStringLiteral("Can't Import %1\n%2")
                                     .arg(QFileInfo(file).fileName(), Text(parsed.error));
                    break;
                }
                read.saves.push_back(std::move(*parsed.save));
            }
            return read;
        },
        [this](ReadSaves read) {
            if (!read.error.isEmpty()) {
                tell(read.error);
                emit updated();
                return;
            }
            QStringList taken;
            for (const vmufs::SaveData& save : read.saves) {
                const QString name = Text(vmufs::DecodeText(save.name));
                if (card_->Find(name.toStdString())) taken.append(name);
            }
            if (!taken.isEmpty() &&
                !messages_.ask(
                    window(),
                    QStringLiteral("%1 already on the card. Replace %2?")
                        .arg(taken.size() == 1
                                 ? QStringLiteral("A save named ") + taken.front() +
                                       QStringLiteral(" is")
                                 : QStringLiteral("Saves named ") +
                                       taken.join(QStringLiteral(", ")) + QStringLiteral(" are"),
                             taken.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")))) {
                emit updated();
                return;
            }
            const QString done =
                QStringLiteral("Imported %1 %2.")
                    .arg(read.saves.size())
                    .arg(read.saves.size() == 1 ? QStringLiteral("save") : QStringLiteral("saves"));
            inWorker<Listing>(
                [file = file_, saves = std::move(read.saves), replace = !taken.isEmpty(), done] {
                    return ChangeCardFile(
                        file,
                        [&](vmufs::Card& card) -> std::optional<std::string> {
                            for (const vmufs::SaveData& save : saves) {
                                const vmufs::ChangeResult result = card.ImportSave(save, replace);
                                if (!result.done) return "Can't Import\n" + result.refusal;
                            }
                            return std::nullopt;
                        },
                        done);
                },
                [this](Listing listing) { finishChange(listing); });
        });
}

void CardPanel::OnDelete() {
    QStringList names;
    for (const vmufs::Save* save : selectedSaves()) names.append(Text(save->name));
    const QString what =
        names.size() == 1 ? names.front() : QStringLiteral("%1 saves").arg(names.size());
    if (!messages_.ask(
            window(),
            QStringLiteral("Delete %1 from %2?").arg(what, QFileInfo(file_).fileName()))) {
        return;
    }
    inWorker<Listing>(
        [file = file_, names, done = QStringLiteral("Deleted %1.").arg(what)] {
            return ChangeCardFile(
                file,
                [&](vmufs::Card& card) -> std::optional<std::string> {
                    for (const QString& name : names) {
                        const vmufs::ChangeResult result = card.RemoveSave(name.toStdString());
                        if (!result.done) return "Can't Delete\n" + result.refusal;
                    }
                    return std::nullopt;
                },
                done);
        },
        [this](Listing listing) { finishChange(listing); });
}

// The card panel below Savelink's transfer controls: two cards side by side, each chosen among
// every card a player has (the converter's card once it has been read, every emulator card
// found, the card files of the folders added and every file opened, the card backups), with
// their saves; saves copied from one to the other by a button or by dragging rows across;
// export, import and delete on each; a blank card file offered for formatting; and "Save to PC"
// and "Load from PC" with a card of the panel as their file. Its work runs as jobs through its
// job host, so the window never waits for it; the converter's card is reached only while the
// window's own transfers leave it free.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/card_export.h"
#include "card/card_words.h"
#include "card/place_store.h"
#include "card/places.h"
#include "job_host/job_host.h"
#include "savelink/card_listing.h"
#include "savelink/card_panel_presenter.h"
#include "savelink/card_side.h"
#include "savelink/savelink_presenter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace savelink {

// The panel's pieces, by object name: the left card's keep the names of the one-card panel.
inline constexpr const char* kCardPanelName = "cardPanel";
inline constexpr const char* kCardListName = "cardSaves";
inline constexpr const char* kCardSummaryName = "cardSummary";
inline constexpr const char* kCardIconName = "cardIcon";  // the card's own icon, if it has one
inline constexpr const char* kCardProblemsName = "cardProblems";
inline constexpr const char* kOpenCardButtonName = "openCardFile";
inline constexpr const char* kExportButtonName = "exportSaves";
inline constexpr const char* kImportButtonName = "importSaves";
inline constexpr const char* kDeleteButtonName = "deleteSaves";
inline constexpr CardSideNames kLeftCardNames{
    "cardPlaces",      kOpenCardButtonName, kCardIconName,     kCardSummaryName,
    kCardListName,     kCardProblemsName,   kExportButtonName, kImportButtonName,
    kDeleteButtonName, "formatCard",        "saveToCardHere",  "loadFromCardHere"};
inline constexpr CardSideNames kRightCardNames{
    "otherCardPlaces",  "otherOpenCardFile", "otherCardIcon",       "otherCardSummary",
    "otherCardSaves",   "otherCardProblems", "otherExportSaves",    "otherImportSaves",
    "otherDeleteSaves", "otherFormatCard",   "otherSaveToCardHere", "otherLoadFromCardHere"};
inline constexpr const char* kCopyRightButtonName = "copyToRight";  // left card's saves to right
inline constexpr const char* kCopyLeftButtonName = "copyToLeft";
inline constexpr const char* kCardStatusName = "cardStatus";      // what the last work did
inline constexpr const char* kCardProgressName = "cardProgress";  // a job on the converter's card

class CardPanel : public QWidget {
    Q_OBJECT

public:
    CardPanel(SavelinkPresenter& messages, CardPanelPresenter& presenter, QWidget* parent);

    // Lists the card file `file` on the left (in a job); asked for while a job runs, once that
    // has ended.
    void ShowFile(const QString& file);
    // The card just read from the converter, saved as `file`: listed where that file is shown
    // (else on the left), and the converter's card as it was read among the cards.
    void ShowSavedCard(const QString& file);
    // What the window knows of the converter: whether it is there, and whether the window's own
    // transfers leave it free.
    void SetConverter(bool present, bool free);
    // The close box: a job on the panel's host is stopped, or finished first when it writes a
    // card; `closeNow` runs once it may.
    void RequestClose(std::function<void()> closeNow);

signals:
    // A listing is shown, or a piece of work has ended (tests wait for it).
    void updated();
    // The cards found have been looked for anew and are listed (tests wait for it).
    void cardsFound();
    // A job on the converter's card begins or has ended: the window's transfers wait meanwhile.
    void converterBusy(bool busy);
    // "Save to PC" into `file`, and "Load from PC" from `file`, without their file dialogs.
    void saveToPcInto(const QString& file);
    void loadFromPcFrom(const QString& file);

protected:
    void changeEvent(QEvent* event) override;

private:
    enum Side { kLeft, kRight };

    // A listing asked for while a job runs.
    struct Pending {
        card::Place place;
        bool fromConverter = false;
    };

    CardSide& SideOf(Side side) { return *sides_[side]; }
    CardSide& Other(const CardSide& side) {
        return &side == sides_[kLeft] ? *sides_[kRight] : *sides_[kLeft];
    }
    static std::vector<std::string> NamesOf(const std::vector<const vmufs::Save*>& saves);

    void OnAction(CardSide& side, CardSide::Action action);
    // Lists `place` on `side`, in a job, or once the job under way has ended; `fromConverter`:
    // the file holds the converter's card as just read, which it shows from then on as well.
    void List(CardSide& side, const card::Place& place, bool fromConverter = false);
    void StartPendingListing();
    // The converter's card as it was just read or written, wherever it is shown.
    void ShowConverterCard(const CardListing& listing);
    void FindCards();
    void ShowChoices();
    // The place a file stands for: a card found there, else a card file (kept among those opened).
    card::Place PlaceOfFile(const QString& file);

    void OnOpen(CardSide& side);
    void OnExport(CardSide& side);
    void OnImport(CardSide& side);
    void OnDelete(CardSide& side);
    void OnFormat(CardSide& side);
    void OnSaveHere(CardSide& side);
    // The files chosen for `saves` planned, and the player asked about those in their way;
    // nothing when the player cancelled.
    std::optional<card::ExportPlan> PlanExport(const CardSide& side,
                                               const std::vector<const vmufs::Save*>& saves);
    // Whether the saves named `taken` on `card` may be replaced by those that come.
    bool AskToReplace(const QStringList& taken, const QString& card);
    void ImportInto(CardSide& side, std::vector<vmufs::SaveData> saves, bool replace);
    // An import into or a deletion from `place`, shown on `side`, has ended.
    void Finished(CardSide& side, const card::Place& place, card::ChangeWork work,
                  const card::CardFileChange& change, const QString& done);
    // Copies the saves `names` of `from` onto the card of `to`.
    void Copy(CardSide& from, CardSide& to, const std::vector<std::string>& names);
    bool CanCopy(const CardSide& from, const CardSide& to) const;
    // A change of `side`'s card has ended: shown, told, and the cards looked for anew (a backup
    // may have been kept).
    void FinishWork(CardSide& side, const std::optional<CardListing>& changed, const QString& error,
                    const QString& done);

    // Starts `work` on the host; around a job that reaches the converter, the window is told and
    // the bar shows its steps.
    template <class Work, class Done>
    void StartJob(bool converter, Work work, Done done) {
        host_.Start(std::move(work), std::move(done), BeginJob(converter));
        UpdateButtons();
    }
    // What every job start does first; the progress sink of a job that reaches the converter.
    job::ProgressSink BeginJob(bool converter);
    void ShowProgress(const job::Progress& progress);
    void OnJobEnded();
    void UpdateButtons();
    bool Reaches(const CardSide& side) const;  // whether a job on `side` reaches the converter
    bool ConverterFree() const { return converterPresent_ && converterFree_; }
    void Tell(const QString& text);
    card::PlaceAccess Access() const;

    SavelinkPresenter& messages_;
    CardPanelPresenter& presenter_;
    std::array<CardSide*, 2> sides_;
    QPushButton* copyRight_;
    QPushButton* copyLeft_;
    QLabel* status_;
    QProgressBar* progress_;

    std::filesystem::path backups_;    // where the card files' and the card's backups go
    std::vector<card::Place> found_;   // the cards found, in their order
    std::vector<card::Place> opened_;  // card files opened that are none of those
    // The converter's card as it was last read, and when.
    std::optional<CardListing> converterCard_;
    QDateTime converterRead_;
    bool converterPresent_ = false;
    bool converterFree_ = true;
    bool converterJob_ = false;  // the job under way reaches the converter
    bool findAgain_ = false;     // the cards are to be looked for again once the search ends
    // A listing for each side, to start once the job under way has ended.
    std::array<std::optional<Pending>, 2> pendingListing_;

    // Last, so that they go first: a job still writing a card ends while the panel is whole.
    job_host::JobHost finder_{this};  // looks for the cards, beside the panel's work
    job_host::JobHost host_{this};
};

}  // namespace savelink

// The card panel below Savelink's transfer controls: the saves of a card file (the one just
// saved by "Save to PC", or one opened) with their icons, descriptions, names, sizes and
// dates, the free blocks and the problems the check found; and export, import and delete on
// that file. File work runs as jobs through the panel's job host, so the window never waits for
// it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "card/card_export.h"
#include "job_host/job_host.h"
#include "savelink/card_panel_presenter.h"
#include "savelink/savelink_presenter.h"
#include "vmufs/card.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace savelink {

// The panel's pieces, by object name.
inline constexpr const char* kCardPanelName = "cardPanel";
inline constexpr const char* kCardListName = "cardSaves";
inline constexpr const char* kCardSummaryName = "cardSummary";
inline constexpr const char* kCardIconName = "cardIcon";  // the card's own icon, if it has one
inline constexpr const char* kCardProblemsName = "cardProblems";
inline constexpr const char* kCardStatusName = "cardStatus";  // what the last change did
inline constexpr const char* kOpenCardButtonName = "openCardFile";
inline constexpr const char* kExportButtonName = "exportSaves";
inline constexpr const char* kImportButtonName = "importSaves";
inline constexpr const char* kDeleteButtonName = "deleteSaves";

// The item data role that holds the icon frame a row shows.
inline constexpr int kIconFrameRole = Qt::UserRole + 1;

// The colour of the problems the check found, readable on `palette`'s window colour.
QColor ProblemColour(const QPalette& palette);

class CardPanel : public QWidget {
    Q_OBJECT

public:
    struct Listing;

    CardPanel(SavelinkPresenter& messages, CardPanelPresenter& presenter, QWidget* parent);

    // Lists the card file `file` (in a job); asked for while a job runs, once that has ended.
    void ShowFile(const QString& file);

signals:
    // A listing is shown, or a change has ended (tests wait for it).
    void updated();

protected:
    void changeEvent(QEvent* event) override;

private:
    void OnOpen();
    void OnExport();
    void OnImport();
    void OnDelete();
    // The files chosen for `saves` planned, and the player asked about those in their way;
    // nothing when the player cancelled.
    std::optional<card::ExportPlan> PlanExport(const std::vector<const vmufs::Save*>& saves);
    // Whether the saves on the card named `taken` may be replaced by those imported.
    bool AskToReplace(const QStringList& taken);
    // Imports `saves` into the card file, replacing saves of their names when `replace`.
    void ImportInto(std::vector<vmufs::SaveData> saves, bool replace);
    void ShowListing(const Listing& listing);
    void ShowCardIcon();
    void ShowRows();
    void ShowProblems();
    void FinishChange(const Listing& listing);
    void OnJobEnded();
    void Animate();
    void UpdateButtons();
    void UpdateProblemColour();
    std::vector<const vmufs::Save*> SelectedSaves() const;
    void Tell(const QString& text);

    SavelinkPresenter& messages_;
    CardPanelPresenter& presenter_;
    QLabel* icon_;
    QLabel* summary_;
    QTreeWidget* list_;
    QLabel* problems_;
    QLabel* status_;
    QPushButton* open_;
    QPushButton* export_;
    QPushButton* import_;
    QPushButton* delete_;

    QString file_;
    std::shared_ptr<const vmufs::Card> card_;
    std::vector<std::vector<QImage>> icons_;  // by row
    QTimer animation_;
    QElapsedTimer clock_;
    QString pendingListing_;  // a file to list once the job under way has ended

    // Last, so that it goes first: a job still writing a file ends while the panel is whole.
    job_host::JobHost host_{this};
};

}  // namespace savelink

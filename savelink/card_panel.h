// The card panel below Savelink's transfer controls: the saves of a card file (the one just
// saved by "Save to PC", or one opened) with their icons, descriptions, names, sizes and
// dates, the free blocks and the problems the check found; and export, import and delete on
// that file. File work runs in a worker, so the window never waits for it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "savelink/card_panel_presenter.h"
#include "savelink/savelink_presenter.h"
#include "vmufs/card.h"

class QLabel;
class QPushButton;
class QTreeWidget;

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

class CardPanel : public QWidget {
    Q_OBJECT

public:
    struct Listing;

    CardPanel(SavelinkPresenter& messages, CardPanelPresenter& presenter, QWidget* parent);
    ~CardPanel() override;

    // Lists the card file `file` (in a worker).
    void showFile(const QString& file);

signals:
    // A listing is shown, or a change has ended (tests wait for it).
    void updated();

private:
    void OnOpen();
    void OnExport();
    void OnImport();
    void OnDelete();
    void show(const Listing& listing);
    void finishChange(const Listing& listing);
    void animate();
    void updateButtons();
    std::vector<const vmufs::Save*> selectedSaves() const;
    // Runs `work` in a worker, then `done` with its result on the window's thread.
    template <typename Result>
    void inWorker(std::function<Result()> work, std::function<void(Result)> done);
    void tell(const QString& text);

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
    bool busy_ = false;
    std::thread worker_;  // one at a time: the buttons are disabled while it runs
    std::deque<std::function<void()>> waiting_;  // starts asked for while it runs
};

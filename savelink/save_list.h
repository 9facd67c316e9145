// The saves of one card in the card panel, as rows that can be dragged onto the other card's
// list: a drop there copies them. A drag carries the saves' names and which list they come from;
// a list takes rows only from its partner, and only while the panel says a copy may start.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace savelink {

// The item data role that holds a row's save name, as the card names it (UTF-8).
inline constexpr int kSaveNameRole = Qt::UserRole + 2;

class SaveList : public QTreeWidget {
    Q_OBJECT

public:
    // What a drag of rows carries.
    static constexpr const char* kMimeType = "application/x-tessel-card-saves";

    explicit SaveList(QWidget* parent);

    // The list whose rows may be dropped here.
    void SetPartner(const SaveList* partner) { partner_ = partner; }
    // Whether a drop may start a copy now.
    void SetDropAllowed(std::function<bool()> allowed) { dropAllowed_ = std::move(allowed); }

signals:
    // Rows of the partner, the saves `names`, were dropped here.
    void savesDropped(const std::vector<std::string>& names);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The saves a drag from the partner carries; none for any other drag.
    std::optional<std::vector<std::string>> FromPartner(const QMimeData* data) const;
    bool Takes(const QMimeData* data) const;

    const SaveList* partner_ = nullptr;
    std::function<bool()> dropAllowed_;
};

}  // namespace savelink

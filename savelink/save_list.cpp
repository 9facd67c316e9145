#include "savelink/save_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
namespace savelink {

namespace {

// Which list a drag comes from: a number only this process gives its lists, compared and never
// followed, so that a drag from elsewhere is told apart.
QByteArray ListId(const SaveList* list) {
    return QByteArray::number(reinterpret_cast<quintptr>(list));
}

}  // namespace

SaveList::SaveList(QWidget* parent) : QTreeWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // A drop copies onto the card, not to a place in its list.
    setDropIndicatorShown(false);
}

QStringList SaveList::mimeTypes() const {
    return {QString::fromLatin1(kMimeType)};
}

QMimeData* SaveList::mimeData(const QList<QTreeWidgetItem*>& items) const {
    // The list's id, then one name a line (in base64: a name is any 12 bytes).
    QByteArray payload = ListId(this);
    for (const QTreeWidgetItem* item : items) {
        payload += '\n' + item->data(0, kSaveNameRole).toByteArray().toBase64();
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), payload);
    return data;
}

Qt::DropActions SaveList::supportedDropActions() const {
    return Qt::CopyAction;
}

std::optional<std::vector<std::string>> SaveList::FromPartner(const QMimeData* data) const {
    if (partner_ == nullptr || data == nullptr) return std::nullopt;
    const QList<QByteArray> lines = data->data(QString::fromLatin1(kMimeType)).split('\n');
    if (lines.size() < 2 || lines.front() != ListId(partner_)) return std::nullopt;
    std::vector<std::string> names;
    for (qsizetype i = 1; i < lines.size(); ++i)
        names.push_back(QByteArray::fromBase64(lines[i]).toStdString());
    return names;
}

bool SaveList::Takes(const QMimeData* data) const {
    return FromPartner(data) && dropAllowed_ && dropAllowed_();
}

void SaveList::dragEnterEvent(QDragEnterEvent* event) {
    // Anything else (a card file from a file manager) is left to the window.
    if (!Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SaveList::dragMoveEvent(QDragMoveEvent* event) {
    if (!Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SaveList::dropEvent(QDropEvent* event) {
    const std::optional<std::vector<std::string>> names = FromPartner(event->mimeData());
    if (!names || !Takes(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit savesDropped(*names);
}

}  // namespace savelink

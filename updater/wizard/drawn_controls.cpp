#include "updater/wizard/drawn_controls.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace updater {

namespace {

// The check box area (both ends included).
constexpr int kBoxAreaLeft = 10;
constexpr int kBoxAreaRight = 40;
constexpr int kBoxAreaTop = 444;
constexpr int kBoxAreaBottom = 470;

// A wider button keeps this much of each end of its face unstretched.
constexpr int kFaceEnd = 16;
// The corner radius of the face's outline.
constexpr double kFaceCornerRadius = 11.5;
// Room left and right of a caption that sets a button's width.
constexpr int kCaptionMargin = 10;

QFont GuiFont() {
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    return font;
}

// The button's font is given by its cell height (ascent plus descent), 21 pixels.
QFont ButtonFont() {
    constexpr double kCellHeight = 21;
    constexpr int kProbeSize = 100;
    QFont font = GuiFont();
    font.setPixelSize(kProbeSize);
    const double cell = QFontMetricsF(font).ascent() + QFontMetricsF(font).descent();
    font.setPixelSize(qRound(kCellHeight * kProbeSize / cell));
    return font;
}

}  // namespace

QImage NewScreenBuffer() {
    QImage buffer(kClientWidth, kClientHeight, QImage::Format_RGB32);
    buffer.setDotsPerMeterX(kDotsPerMeter96);
    buffer.setDotsPerMeterY(kDotsPerMeter96);
    buffer.fill(Qt::black);
    return buffer;
}

void DrawGuiText(QImage& dc, const QString& text, double x, double y, int red, int green, int blue,
                 unsigned points) {
    QPainter painter(&dc);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = GuiFont();
    font.setPointSizeF(points);
    painter.setFont(font);
    painter.setPen(QColor(red, green, blue));
    painter.drawText(QRectF(x, y, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QString FindMetaDir(const QString& programDir) {
    if (QFileInfo(QStringLiteral("meta")).isDir()) return QStringLiteral("meta");
    const QString ownFolder = QDir(programDir).filePath(QStringLiteral("meta"));
    if (QFileInfo(ownFolder).isDir()) return ownFolder;
    return QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(TESSEL_INSTALLED_META)));
}

void DrawPicture(QImage& dc, const QString& metaDir, const QString& name, int x, int y, int width,
                 int height) {
    const QImage picture(QDir(metaDir).filePath(name));
    if (picture.isNull()) return;
    QPainter painter(&dc);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(x, y, width, height), picture);
}

WizardButton::WizardButton(const QImage& up, const QImage& pressed,
                           std::function<QString()> caption, QWidget* parent)
    : QPushButton(parent), up_(up), pressed_(pressed), caption_(std::move(caption)) {
    setFont(ButtonFont());
    setAutoDefault(false);
    setFixedSize(up_.size());
    hide();
}

int WizardButton::WidthFor(const QString& text) const {
    return std::max(up_.width(), fontMetrics().size(0, text).width() + 2 * kCaptionMargin);
}

void WizardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown()) {
        painter.drawImage(0, 0, pressed_);
    } else if (width() == up_.width()) {
        painter.drawImage(0, 0, up_);
    } else {
        // The rounded ends as drawn, the plain middle stretched between them.
        const int end = std::min(kFaceEnd, up_.width() / 3);
        const int h = up_.height();
        QImage face(width(), h, up_.format());
        QPainter stretch(&face);
        stretch.drawImage(QRect(0, 0, end, h), up_, QRect(0, 0, end, h));
        stretch.drawImage(QRect(end, 0, width() - 2 * end, h), up_,
                          QRect(end, 0, up_.width() - 2 * end, h));
        stretch.drawImage(QRect(width() - end, 0, end, h), up_,
                          QRect(up_.width() - end, 0, end, h));
        stretch.end();
        // Such a button stands on the picture, not on the bar whose colour the face's corners
        // have: what lies outside the rounded outline shows the window behind.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(face));
        painter.drawRoundedRect(QRectF(0, 0, width(), h), kFaceCornerRadius, kFaceCornerRadius);
    }
    painter.setPen(QColor(255, 255, 255));
    painter.setFont(font());
    const QString caption = caption_();
    painter.drawText(rect(), Qt::AlignCenter | (caption.contains('\n') ? 0 : Qt::TextSingleLine),
                     caption);
}

void DrawCompatCheckBox(QImage& dc, const QString& metaDir, bool checked) {
    DrawPicture(dc, metaDir, checked ? "sel2.png" : "sel0.png", 15, 445, 25, 19);
    const int grey = checked ? 255 : 136;
    DrawGuiText(dc, "Controller Compatibility Update", 42, 443, grey, grey, grey, 12);
}

bool InCompatCheckBox(int x, int y) {
    return x >= kBoxAreaLeft && x <= kBoxAreaRight && y >= kBoxAreaTop && y <= kBoxAreaBottom;
}

}  // namespace updater

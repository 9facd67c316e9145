#include "updater/wizard/drawn_controls.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "hid/hid.h"
#include "updater/download/variants.h"
#include "updater/isp/wizard_state.h"
#include "updater/wizard/window.h"

QString g_metaDir = "meta";
WizardButton* wizardButton = nullptr;
int g_compatChecked = 0;

namespace {

// The check box area (both ends included) and what is drawn in it.
constexpr int kBoxAreaLeft = 10;
constexpr int kBoxAreaRight = 40;
constexpr int kBoxAreaTop = 444;
constexpr int kBoxAreaBottom = 470;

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

void DrawPicture(QImage& dc, const QString& name, int x, int y, int width, int height) {
    const QImage picture(QDir(g_metaDir).filePath(name));
    if (picture.isNull()) return;
    QPainter painter(&dc);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(x, y, width, height), picture);
}

WizardButton::WizardButton(const QImage& up, const QImage& pressed, QWidget* parent)
    : QPushButton(parent), up_(up), pressed_(pressed) {
    setFont(ButtonFont());
    setAutoDefault(false);
    setFixedSize(up_.size());
    hide();
}

void WizardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, isDown() ? pressed_ : up_);
    painter.setPen(QColor(255, 255, 255));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, WizardCaption());
}

const char* WizardCaption() {
    if (STATUS_OF_PNG == GUI_SAY_COMPLETE) return "FINISH";
    if (STATUS_OF_PNG == GUI_SAY_FAIL) return "Confirm";
    if (g_variantMP) return "MPTool";
    return "START";
}

void ShowWizardButton() {
    if (wizardButton == nullptr) return;
    wizardButton->show();
    wizardButton->repaint();
}

void HideWizardButton() {
    if (wizardButton != nullptr) wizardButton->hide();
}

void DrawCompatCheckBox(QImage& dc, bool checked) {
    DrawPicture(dc, checked ? "sel2.png" : "sel0.png", 15, 445, 25, 19);
    const int grey = checked ? 255 : 136;
    DrawGuiText(dc, "Controller Compatibility Update", 42, 443, grey, grey, grey, 12);
}

void OnLButtonDown(int x, int y) {
    if (STATUS_OF_PNG != GUI_SAY_PLUG || x < kBoxAreaLeft || x > kBoxAreaRight || y < kBoxAreaTop ||
        y > kBoxAreaBottom) {
        return;
    }
    g_compatChecked = !g_compatChecked;
    DrawCompatCheckBox(g_screenDC, g_compatChecked == 1);
    ShowScreen();
}

void OnExitSizeMove() {
    if ((STATUS_OF_PNG == GUI_SAY_PLUG || STATUS_OF_PNG == GUI_SAY_COMPLETE) && aCodeDevice) {
        ShowWizardButton();
    }
}

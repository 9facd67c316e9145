// Draws every picture of updater's window: the pictures built into the program (the background,
// the button face and the icon) and the "meta" pictures delivered beside it.
// Usage: tessel-draw-assets OUTDIR   (writes OUTDIR/res/*.png and OUTDIR/meta/...)
//        tessel-draw-assets --icon OUTPUT.{png,svg,ico} [SIZE]
//                 (the icon alone, for the desktop's icon theme and updater.exe; a PNG is SIZE
//                 pixels square, 64 unless given)
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "packaging/icon_files.h"

namespace {

// The window's palette, shared with the drawn texts of the screens.
const QColor kAccent(75, 170, 243);     // the version text's blue
const QColor kBarBody(12, 14, 20);      // message bar, and the button face's corners over it
const QColor kGreen(0, 220, 120);       // progress and success
const QColor kRed(220, 40, 40);         // failure, the converter's button
const QColor kRingTrack(60, 64, 80);    // unlit progress segments
const QColor kCasing(58, 62, 74);       // the converter's body
const QColor kCasingTop(96, 102, 120);  // its lit upper edge

constexpr int kProgressSteps = 20;

// Pictures are drawn at 96 dots per inch, like the screens' texts.
constexpr int kDotsPerMeter = 3780;

QImage NewImage(int width, int height, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(format == QImage::Format_ARGB32 ? QColor(0, 0, 0, 0) : QColor(0, 0, 0));
    return image;
}

QFont Font(int pixelSize, bool bold = true) {
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void Begin(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A fixed pseudo-random sequence, so every build draws the same sparkles.
class Sequence {
public:
    double Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
    }

private:
    unsigned long long state_ = 0x7E55E1ULL;
};

void Sparkle(QPainter& p, QPointF at, double size, int alpha) {
    QRadialGradient glow(at, size * 2.2);
    glow.setColorAt(0, QColor(255, 255, 255, alpha / 2));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(at, size * 2.2, size * 2.2);
    QPainterPath star;
    star.moveTo(at.x(), at.y() - size * 2);
    star.quadTo(at, QPointF(at.x() + size * 2, at.y()));
    star.quadTo(at, QPointF(at.x(), at.y() + size * 2));
    star.quadTo(at, QPointF(at.x() - size * 2, at.y()));
    star.quadTo(at, QPointF(at.x(), at.y() - size * 2));
    p.setBrush(QColor(255, 255, 255, alpha));
    p.drawPath(star);
}

// The background: a dark picture shading from purple on the left to cyan on the right.
QImage Background() {
    QImage image = NewImage(640, 480, QImage::Format_RGB888);
    QPainter p(&image);
    Begin(p);
    QLinearGradient across(0, 0, 640, 0);
    across.setColorAt(0, QColor(46, 14, 74));
    across.setColorAt(0.5, QColor(24, 22, 78));
    across.setColorAt(1, QColor(0, 86, 104));
    p.fillRect(image.rect(), across);
    QLinearGradient down(0, 0, 0, 480);
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(image.rect(), down);
    // Two soft glows give the picture depth.
    for (const auto& [centre, radius, colour] :
         {std::tuple{QPointF(110, 360), 260.0, QColor(150, 40, 190, 60)},
          std::tuple{QPointF(560, 90), 240.0, QColor(0, 200, 230, 55)}}) {
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, colour);
        glow.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        p.fillRect(image.rect(), glow);
    }
    Sequence random;
    for (int i = 0; i < 70; ++i) {
        const QPointF at(random.Next() * 640, random.Next() * 480);
        const double size = 0.6 + random.Next() * (i % 9 == 0 ? 3.0 : 1.2);
        Sparkle(p, at, size, 60 + static_cast<int>(random.Next() * 150));
    }
    return image;
}

// The button face: a glossy red button with rounded corners, its corners in the bar's colour.
QImage ButtonFace() {
    QImage image = NewImage(119, 53, QImage::Format_RGB888);
    image.fill(kBarBody);
    QPainter p(&image);
    Begin(p);
    const QRectF body(0.5, 0.5, 118, 52);
    QLinearGradient face(0, 0, 0, 53);
    face.setColorAt(0, QColor(240, 80, 70));
    face.setColorAt(0.5, QColor(200, 24, 24));
    face.setColorAt(1, QColor(128, 8, 12));
    p.setPen(QPen(QColor(90, 0, 6), 1));
    p.setBrush(face);
    p.drawRoundedRect(body, 11, 11);
    QLinearGradient gloss(0, 2, 0, 26);
    gloss.setColorAt(0, QColor(255, 255, 255, 130));
    gloss.setColorAt(1, QColor(255, 255, 255, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(4, 2.5, 111, 23), 9, 9);
    return image;
}

// A simple converter box seen from the front, used by the icon and the connect instructions.
void ConverterBox(QPainter& p, const QRectF& box) {
    QLinearGradient casing(box.topLeft(), box.bottomLeft());
    casing.setColorAt(0, kCasingTop);
    casing.setColorAt(0.25, kCasing);
    casing.setColorAt(1, QColor(30, 32, 40));
    p.setPen(QPen(QColor(150, 156, 176), 2));
    p.setBrush(casing);
    p.drawRoundedRect(box, box.height() * 0.16, box.height() * 0.16);
}

// The icon, in a 64 x 64 space: the converter with an arrow pointing up, on the window's
// colours.
void PaintIcon(QPainter& p) {
    QLinearGradient tile(0, 0, 64, 64);
    tile.setColorAt(0, QColor(90, 30, 140));
    tile.setColorAt(1, QColor(0, 130, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    ConverterBox(p, QRectF(9, 34, 46, 22));
    p.setBrush(kRed);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 40), 4, 3);
    QPainterPath arrow;
    arrow.moveTo(32, 4);
    arrow.lineTo(46, 18);
    arrow.lineTo(37, 18);
    arrow.lineTo(37, 30);
    arrow.lineTo(27, 30);
    arrow.lineTo(27, 18);
    arrow.lineTo(18, 18);
    arrow.closeSubpath();
    p.setBrush(kGreen);
    p.drawPath(arrow);
}

// The icon `size` pixels square: the window's is 64.
QImage Icon(int size = 64) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    Begin(p);
    p.scale(size / 64.0, size / 64.0);
    PaintIcon(p);
    return image;
}

// "meta/download.png": a cloud with an arrow coming down out of it.
QImage Download() {
    QImage image = NewImage(224, 224);
    QPainter p(&image);
    Begin(p);
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QPointF(78, 96), 42, 38);
    cloud.addEllipse(QPointF(122, 78), 52, 50);
    cloud.addEllipse(QPointF(164, 104), 36, 32);
    cloud.addRoundedRect(QRectF(36, 96, 164, 40), 20, 20);
    QLinearGradient sky(0, 28, 0, 136);
    sky.setColorAt(0, QColor(170, 225, 255));
    sky.setColorAt(1, QColor(75, 170, 243));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawPath(cloud.simplified());
    QPainterPath arrow;
    arrow.moveTo(112, 212);
    arrow.lineTo(150, 170);
    arrow.lineTo(127, 170);
    arrow.lineTo(127, 104);
    arrow.lineTo(97, 104);
    arrow.lineTo(97, 170);
    arrow.lineTo(74, 170);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(10, 30, 60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kGreen);
    p.drawPath(arrow);
    return image;
}

void StepBadge(QPainter& p, QPointF centre, const QString& number, const QString& text) {
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(kAccent);
    p.drawEllipse(centre, 15, 15);
    p.setFont(Font(19));
    p.drawText(QRectF(centre.x() - 15, centre.y() - 15, 30, 30), Qt::AlignCenter, number);
    p.setFont(Font(18));
    p.drawText(QPointF(centre.x() + 24, centre.y() + 7), text);
}

// A finger pressing down, its tip at `tip`.
void Finger(QPainter& p, QPointF tip) {
    const QColor skin(240, 196, 160);
    QPainterPath finger;
    finger.addRoundedRect(QRectF(tip.x() - 17, tip.y() - 96, 34, 100), 17, 17);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(tip.x() - 40, tip.y() - 150, 84, 70), 26, 26);
    p.setPen(QPen(QColor(150, 100, 70), 2));
    p.setBrush(skin);
    p.drawPath(hand.united(finger).simplified());
    p.setBrush(QColor(255, 226, 210));
    p.setPen(QPen(QColor(190, 140, 110), 1.5));
    p.drawRoundedRect(QRectF(tip.x() - 10, tip.y() - 22, 20, 18), 7, 7);
}

// "meta/p2top3p4_TP1_AddStep01.png": covers the whole window; clear where the background is to
// show. Hold the converter's button, then plug its USB cable into the PC.
QImage ConnectInstructions() {
    QImage image = NewImage(642, 483);
    QPainter p(&image);
    Begin(p);

    // The PC: a tower with a USB socket on its front.
    const QRectF tower(520, 110, 100, 232);
    QLinearGradient metal(tower.topLeft(), tower.topRight());
    metal.setColorAt(0, QColor(200, 204, 214));
    metal.setColorAt(1, QColor(140, 146, 160));
    p.setPen(QPen(QColor(230, 234, 244), 2));
    p.setBrush(metal);
    p.drawRoundedRect(tower, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 86, 100));
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(534, 130 + i * 22, 72, 12), 3, 3);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(605, 320), 4, 4);
    p.setBrush(QColor(30, 32, 40));
    p.drawRect(QRectF(522, 236, 14, 28));  // the socket
    p.setBrush(QColor(120, 124, 136));
    p.drawRect(QRectF(526, 240, 6, 20));

    // The converter with its button, the finger holding it, and rings that say "held".
    const QRectF box(160, 230, 190, 86);
    ConverterBox(p, box);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(18, 20, 26));
    p.drawRoundedRect(QRectF(178, 282, 52, 20), 4, 4);  // controller ports
    p.drawRoundedRect(QRectF(280, 282, 52, 20), 4, 4);
    p.setPen(QPen(QColor(200, 206, 222), 1));
    p.setFont(Font(14));
    p.drawText(QRectF(box.left(), 256, box.width(), 20), Qt::AlignCenter, "Tessel");
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 10, 14));
    p.drawEllipse(QPointF(255, 232), 19, 7);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(255, 229), 16, 6);  // pressed down
    for (int ring = 0; ring < 3; ++ring) {
        p.setPen(QPen(QColor(255, 230, 90, 200 - ring * 60), 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(255 - 42 - ring * 14, 229 - 16 - ring * 6, 84 + ring * 28, 32 + ring * 12),
                  200 * 16, 140 * 16);
    }
    Finger(p, QPointF(255, 224));
    StepBadge(p, QPointF(330, 120), "1", "Press and hold");

    // The cable: from the converter's side, curving to the plug just outside the socket.
    QPainterPath cable;
    cable.moveTo(350, 268);
    cable.cubicTo(400, 268, 410, 250, 468, 250);
    p.setPen(QPen(QColor(20, 20, 24), 9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(QPen(QColor(230, 230, 236), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    p.setPen(QPen(QColor(20, 20, 24), 2));
    p.setBrush(QColor(60, 62, 70));
    p.drawRoundedRect(QRectF(466, 238, 30, 24), 4, 4);  // plug body
    p.setBrush(QColor(210, 214, 224));
    p.drawRect(QRectF(496, 242, 18, 16));  // metal tip
    // The arrow of the plugging movement.
    QPainterPath arrow;
    arrow.moveTo(474, 218);
    arrow.lineTo(500, 218);
    arrow.lineTo(500, 208);
    arrow.lineTo(518, 224);
    arrow.lineTo(500, 240 - 0.1);
    arrow.lineTo(500, 230);
    arrow.lineTo(474, 230);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(10, 40, 20), 2));
    p.setBrush(kGreen);
    p.drawPath(arrow.translated(0, -22));
    StepBadge(p, QPointF(372, 358), "2", "Connect USB to PC");
    return image;
}

// "meta/bar.png": the message bar under every screen.
QImage Bar() {
    QImage image = NewImage(642, 83);
    QPainter p(&image);
    Begin(p);
    p.fillRect(image.rect(), kBarBody);
    QLinearGradient edge(0, 0, 642, 0);
    edge.setColorAt(0, QColor(150, 60, 210));
    edge.setColorAt(1, kAccent);
    p.fillRect(QRect(0, 0, 642, 2), edge);
    QLinearGradient shade(0, 2, 0, 8);
    shade.setColorAt(0, QColor(40, 48, 70));
    shade.setColorAt(1, kBarBody);
    p.fillRect(QRect(0, 2, 642, 6), shade);
    return image;
}

// "meta/sel2.png" (checked) and "meta/sel0.png" (unchecked): 25x19 check boxes.
QImage CheckBox(bool checked) {
    QImage image = NewImage(25, 19);
    QPainter p(&image);
    Begin(p);
    p.setPen(QPen(checked ? QColor(255, 255, 255) : QColor(136, 136, 136), 1.5));
    p.setBrush(checked ? QColor(0, 170, 90) : QColor(30, 32, 40));
    p.drawRoundedRect(QRectF(3.5, 1.5, 16, 16), 3, 3);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(7, 9.5);
        tick.lineTo(10.5, 13);
        tick.lineTo(17, 5);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return image;
}

// The status pictures (264x242) share a ring centred in the picture.
const QPointF kRingCentre(132, 121);
constexpr double kRingOuter = 108;
constexpr double kRingInner = 84;

// "meta/TP5/N.png": a ring of twenty segments, N of them lit, and the percentage in the middle.
QImage Progress(int lit) {
    QImage image = NewImage(264, 242);
    QPainter p(&image);
    Begin(p);
    const QRectF outer(kRingCentre.x() - kRingOuter, kRingCentre.y() - kRingOuter, 2 * kRingOuter,
                       2 * kRingOuter);
    const QRectF inner(kRingCentre.x() - kRingInner, kRingCentre.y() - kRingInner, 2 * kRingInner,
                       2 * kRingInner);
    constexpr double kSpan = 360.0 / kProgressSteps;
    constexpr double kGap = 3.0;
    for (int i = 0; i < kProgressSteps; ++i) {
        // Clockwise from twelve o'clock.
        const double start = 90.0 - i * kSpan - kGap / 2;
        QPainterPath segment;
        segment.arcMoveTo(outer, start);
        segment.arcTo(outer, start, -(kSpan - kGap));
        segment.arcTo(inner, start - (kSpan - kGap), kSpan - kGap);
        segment.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(i < lit ? QColor::fromHsv(150 - i * 3, 230, 230) : kRingTrack);
        p.drawPath(segment);
    }
    p.setPen(Qt::white);
    p.setFont(Font(44));
    p.drawText(QRectF(kRingCentre.x() - 80, kRingCentre.y() - 34, 160, 56), Qt::AlignCenter,
               QString("%1%").arg(lit * 100 / kProgressSteps));
    p.setPen(QColor(170, 200, 230));
    p.setFont(Font(14, false));
    p.drawText(QRectF(kRingCentre.x() - 80, kRingCentre.y() + 22, 160, 24), Qt::AlignCenter,
               QString("%1 / %2").arg(lit).arg(kProgressSteps));
    return image;
}

// "meta/TP5/failed.png" and "complete.png": a full red ring with a cross, or green with a tick.
QImage Outcome(bool success) {
    QImage image = NewImage(264, 242);
    QPainter p(&image);
    Begin(p);
    const QColor colour = success ? kGreen : kRed;
    QRadialGradient disc(kRingCentre, kRingOuter);
    disc.setColorAt(0, colour.lighter(125));
    disc.setColorAt(1, colour.darker(140));
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(disc);
    p.drawEllipse(kRingCentre, kRingOuter - 2, kRingOuter - 2);
    p.setPen(QPen(Qt::white, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    if (success) {
        mark.moveTo(84, 124);
        mark.lineTo(118, 158);
        mark.lineTo(182, 86);
    } else {
        mark.moveTo(94, 83);
        mark.lineTo(170, 159);
        mark.moveTo(170, 83);
        mark.lineTo(94, 159);
    }
    p.drawPath(mark);
    return image;
}

bool Save(const QImage& image, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "tessel-draw-assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The icon alone: a scalable SVG, a Windows icon, or a PNG `size` pixels square.
bool DrawIcon(const QString& path, int size) {
    if (path.endsWith(".svg")) return WriteSvgIcon(path, "Tessel Firmware Updater", PaintIcon);
    if (path.endsWith(".ico")) return WriteWindowsIcon(path, [](int side) { return Icon(side); });
    return Save(Icon(size), path);
}

}  // namespace

int main(int argc, char** argv) {
    const bool icon = (argc == 3 || argc == 4) && QString(argv[1]) == "--icon";
    const int size = argc == 4 ? std::atoi(argv[3]) : 64;
    if (icon ? size < 1 : argc != 2) {
        std::fputs("usage: tessel-draw-assets OUTDIR | --icon OUTPUT.{png,svg,ico} [SIZE]\n",
                   stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (icon) return DrawIcon(QString::fromLocal8Bit(argv[2]), size) ? 0 : 1;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString meta = out + "/meta/";
    bool ok =
        Save(Background(), out + "/res/background.png") &&
        Save(ButtonFace(), out + "/res/button-face.png") &&
        Save(Icon(), out + "/res/updater-icon.png") && Save(Download(), meta + "download.png") &&
        Save(ConnectInstructions(), meta + "p2top3p4_TP1_AddStep01.png") &&
        Save(Bar(), meta + "bar.png") && Save(CheckBox(true), meta + "sel2.png") &&
        Save(CheckBox(false), meta + "sel0.png") && Save(Outcome(false), meta + "TP5/failed.png") &&
        Save(Outcome(true), meta + "TP5/complete.png");
    // Pictures 0 to 18 show the progress steps; 20, the full ring, stands for step 19.
    for (int step = 0; ok && step <= kProgressSteps; ++step) {
        if (step != kProgressSteps - 1)
            ok = Save(Progress(step), meta + QString("TP5/%1.png").arg(step));
    }
    return ok ? 0 : 1;
}

// Draws Savelink's icon (a memory card with its little screen and buttons): the window's icon
// (64 pixels), the sizes and the scalable form of the desktop's icon theme, and the icon of
// Savelink.exe.
// Usage: savelink_draw_icon OUTPUT.png [SIZE]   (SIZE pixels square, 64 unless given)
//        savelink_draw_icon OUTPUT.svg | OUTPUT.ico
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

#include "packaging/icon_files.h"

namespace {

// The icon in a 64 x 64 space.
void PaintIcon(QPainter& painter) {
    // The card's body, rounded, with a darker rim.
    QPainterPath body;
    body.addRoundedRect(QRectF(10, 3, 44, 58), 9, 9);
    painter.setPen(QPen(QColor(0x2B, 0x4F, 0x81), 2.5));
    painter.setBrush(QColor(0xDD, 0xE6, 0xF2));
    painter.drawPath(body);

    // The screen.
    painter.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    painter.setBrush(QColor(0x9B, 0xC5, 0x6E));
    painter.drawRoundedRect(QRectF(17, 9, 30, 22), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x4F, 0x1F));
    painter.drawRect(QRectF(22, 15, 8, 8));
    painter.drawRect(QRectF(33, 18, 10, 3));

    // The direction pad and two buttons.
    painter.setBrush(QColor(0x44, 0x44, 0x4C));
    painter.drawRect(QRectF(17, 42, 12, 4));
    painter.drawRect(QRectF(21, 38, 4, 12));
    painter.setBrush(QColor(0xC0, 0x39, 0x2B));
    painter.drawEllipse(QRectF(35, 43, 6, 6));
    painter.drawEllipse(QRectF(42, 38, 6, 6));
}

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    PaintIcon(painter);
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : 64;
    if (argc < 2 || argc > 3 || size < 1) {
        std::fprintf(stderr,
                     "usage: savelink_draw_icon OUTPUT.png [SIZE] | OUTPUT.svg | OUTPUT.ico\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (path.endsWith(".svg")) return WriteSvgIcon(path, "Savelink", PaintIcon) ? 0 : 1;
    if (path.endsWith(".ico")) return WriteWindowsIcon(path, Icon) ? 0 : 1;
    return Icon(size).save(path) ? 0 : 1;
}

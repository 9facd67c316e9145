// The scalable form of a program's icon for the desktop's icon theme, written by the program that
// draws its pictures from the same painting as its PNGs.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <QSvgGenerator>
#include <functional>

// Writes what `paint` draws into a 64 x 64 space as an SVG file titled `title`.
inline bool WriteSvgIcon(const QString& path, const QString& title,
                         const std::function<void(QPainter&)>& paint) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRect(0, 0, 64, 64));
    svg.setResolution(96);  // 64 CSS pixels wide
    svg.setTitle(title);
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return painter.end();
}

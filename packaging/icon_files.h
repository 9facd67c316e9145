// The forms of a program's icon that its drawing program writes besides PNGs: the scalable one
// for the desktop's icon theme, and the Windows icon that the program's .exe carries.
#pragma once

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QSvgGenerator>
#include <QtEndian>
#include <functional>
#include <initializer_list>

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

// Writes a Windows icon file of the pictures `draw` makes at the sizes Windows shows, each kept
// as a PNG (which Windows reads in icons since Vista).
inline bool WriteWindowsIcon(const QString& path, const std::function<QImage(int)>& draw) {
    const std::initializer_list<int> sizes{16, 24, 32, 48, 64, 256};
    QByteArray directory;
    QByteArray pictures;
    auto put16 = [](QByteArray& out, int value) {
        const quint16 le = qToLittleEndian(static_cast<quint16>(value));
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto put32 = [](QByteArray& out, qsizetype value) {
        const quint32 le = qToLittleEndian(static_cast<quint32>(value));
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    put16(directory, 0);  // reserved
    put16(directory, 1);  // an icon
    put16(directory, static_cast<int>(sizes.size()));
    const qsizetype first = 6 + 16 * static_cast<qsizetype>(sizes.size());
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!draw(size).save(&buffer, "PNG")) return false;
        directory.append(static_cast<char>(size % 256));  // width and height, 0 for 256
        directory.append(static_cast<char>(size % 256));
        directory.append(2, '\0');  // no palette; reserved
        put16(directory, 1);        // planes
        put16(directory, 32);       // bits a pixel
        put32(directory, png.size());
        put32(directory, first + pictures.size());
        pictures.append(png);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(directory + pictures) > 0 && file.flush();
}

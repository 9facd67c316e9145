// Pieces shared by the window tests: the Qt application on the offscreen platform, the wait
// for a condition while the event loop runs, a "meta" folder of plain-coloured pictures that
// tell at a glance which picture landed where, and pixel helpers.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testing/boxes_on_top.h"

// Runs the event loop until `done` holds or `limit` has passed; says whether it holds.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The application object every widget test needs; made once per process and left to the
// process's end (destroyed among the static objects, it would outlive parts of Qt).
inline QApplication& OffscreenApp() {
    // Under a window manager the windows are shown on its X display.
    if (!testing_desktop::UnderWindowManager()) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tessel-gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// One picture of the fixture folder. Where `clearLeftHalf`, its left half is transparent, so
// whatever was drawn before it shows there.
struct FixturePicture {
    std::string name;
    QSize size;
    QColor colour;
    bool clearLeftHalf = false;
};

inline QColor ProgressColour(int number) {
    return QColor(200, 10 * number, 40);
}

inline std::vector<FixturePicture> FixturePictures() {
    std::vector<FixturePicture> pictures = {
        {"download.png", {224, 224}, QColor(0, 160, 0)},
        {"p2top3p4_TP1_AddStep01.png", {642, 483}, QColor(90, 60, 30)},
        {"bar.png", {642, 83}, QColor(20, 20, 120)},
        {"sel2.png", {25, 19}, QColor(0, 200, 200)},
        {"sel0.png", {25, 19}, QColor(120, 0, 120)},
        {"TP5/failed.png", {264, 242}, QColor(230, 0, 0)},
        {"TP5/complete.png", {264, 242}, QColor(0, 230, 120), true},
    };
    // Pictures 0 to 18 and 20; number 19 is never drawn.
    for (int number = 0; number <= 20; ++number) {
        if (number == 19) continue;
        pictures.push_back(
            {"TP5/" + std::to_string(number) + ".png", {264, 242}, ProgressColour(number)});
    }
    return pictures;
}

// A temporary "meta" folder holding the fixture pictures.
class FixtureMeta {
public:
    FixtureMeta() {
        QDir(dir_.path()).mkpath("TP5");
        for (const FixturePicture& picture : FixturePictures()) {
            QImage image(picture.size, QImage::Format_ARGB32);
            image.fill(picture.colour);
            if (picture.clearLeftHalf) {
                QPainter painter(&image);
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(0, 0, image.width() / 2, image.height(), Qt::transparent);
            }
            image.save(dir_.filePath(QString::fromStdString(picture.name)));
        }
    }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The background of the fixture: one colour, 640x480 like the program's.
inline const QColor kFixtureBackground(40, 40, 90);
inline QImage FixtureBackground() {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(kFixtureBackground);
    return image;
}

inline bool Near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` are close to `colour`.
inline int CountNear(const QImage& image, QRect area, QColor colour, int tolerance = 24) {
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Near(image.pixelColor(x, y), colour, tolerance)) ++count;
        }
    }
    return count;
}

// The rightmost column of `area` holding a pixel close to `colour`, or -1.
inline int RightmostNear(const QImage& image, QRect area, QColor colour) {
    for (int x = area.right(); x >= area.left(); --x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (Near(image.pixelColor(x, y), colour)) return x;
        }
    }
    return -1;
}

// Window tests run under a window manager (testing/openbox-session, on Qt's xcb platform): every
// message box the program shows is a real one, and this watcher answers it from the keyboard as
// a player would, once the window manager has put it above the window it belongs to and given it
// the focus. What it saw is kept for the test to check.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <string>
#include <vector>

namespace testing_desktop {

// Whether the test runs under a window manager: openbox-session says so, and Qt draws on X.
inline bool UnderWindowManager() {
    return !qEnvironmentVariableIsEmpty("TESSEL_WINDOW_MANAGER") &&
           qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("xcb");
}

// The X windows that hold a property of the root window (a list of windows), as xprop tells it.
inline std::vector<unsigned long> RootWindows(const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                          QString::fromLatin1(property)});
    xprop.waitForFinished(5000);
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    std::vector<unsigned long> windows;
    // "NAME: window id # 0x400006, 0x400010"
    const qsizetype list = text.indexOf(QLatin1Char('#'));
    if (list < 0) return windows;
    for (QString word : text.mid(list + 1).split(QLatin1Char(','))) {
        word = word.trimmed();
        bool number = false;
        const unsigned long window = word.toULong(&number, 16);
        if (number) windows.push_back(window);
    }
    return windows;
}

// The window manager's stacking order, bottom first.
inline std::vector<unsigned long> StackingOrder() {
    return RootWindows("_NET_CLIENT_LIST_STACKING");
}

class BoxesOnTop final : public QObject {
public:
    struct Seen {
        QString text;
        bool above = false;  // above its window in the stacking order
        QString key;         // the key that answered it
        bool answered = false;
    };

    // `pictures`: where each box's screen is saved as <prefix>-<n>.png (none: not saved).
    explicit BoxesOnTop(QString pictures = {}, QString prefix = QStringLiteral("box"))
        : pictures_(std::move(pictures)), prefix_(std::move(prefix)) {
        qApp->installEventFilter(this);
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
        poll_.start();
    }
    ~BoxesOnTop() override { qApp->removeEventFilter(this); }

    // The key (xdotool's name) that answers the next box; Return once none is left.
    void AnswerNextWith(const QString& key) { keys_.push_back(key); }

    // Whether a box shown is still waiting for its answer.
    bool Waiting() const {
        for (const Open& open : open_) {
            if (open.box && open.box->isVisible()) return true;
        }
        return false;
    }

    const std::vector<Seen>& seen() const { return seen_; }

    // That `shown` boxes came up, none is left waiting, and each stood above its window and was
    // answered from the keyboard.
    void ExpectEachAboveItsWindowAndAnswered(std::size_t shown) const {
        EXPECT_FALSE(Waiting());
        EXPECT_EQ(seen_.size(), shown);
        for (const Seen& seen : seen_) {
            EXPECT_TRUE(seen.above) << seen.text.toStdString();
            EXPECT_TRUE(seen.answered) << seen.text.toStdString();
        }
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(object); box && box->isWindow()) {
                open_.push_back({box, seen_.size()});
                seen_.push_back({box->text(), false, {}, false});
            }
        }
        return false;
    }

private:
    struct Open {
        QPointer<QMessageBox> box;
        std::size_t seen;
    };

    // Answers the box the window manager has made the active window, once it stands above its
    // own window.
    void Look() {
        std::erase_if(open_, [](const Open& open) { return !open.box || !open.box->isVisible(); });
        if (open_.empty()) return;
        const std::vector<unsigned long> active = RootWindows("_NET_ACTIVE_WINDOW");
        if (active.empty()) return;
        for (Open& open : open_) {
            if (open.box->winId() != active.front()) continue;
            const std::vector<unsigned long> order = StackingOrder();
            const auto place = [&order](QWidget* widget) {
                return std::find(order.begin(), order.end(), widget->winId()) - order.begin();
            };
            QWidget* owner =
                open.box->parentWidget() ? open.box->parentWidget()->window() : nullptr;
            if (owner == nullptr) return;
            const auto box = place(open.box);
            const auto window = place(owner);
            if (box == static_cast<long>(order.size()) || window == static_cast<long>(order.size()))
                return;  // not listed yet
            Seen& seen = seen_[open.seen];
            seen.above = box > window;
            if (!open.box->windowHandle()->isExposed()) return;
            if (!pictures_.isEmpty()) {
                open.box->repaint();  // drawn on the screen before it is grabbed
                QDir().mkpath(pictures_);
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    pictures_ + QStringLiteral("/%1-%2.png").arg(prefix_).arg(open.seen + 1));
            }
            seen.key = keys_.empty() ? QStringLiteral("Return") : keys_.front();
            if (!keys_.empty()) keys_.pop_front();
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), seen.key});
            seen.answered = true;
            open.box = nullptr;  // its answer is on its way
            return;
        }
    }

    QString pictures_;
    QString prefix_;
    QTimer poll_;
    std::deque<QString> keys_;
    std::vector<Open> open_;
    std::vector<Seen> seen_;
};

}  // namespace testing_desktop

// The Qt message box behind ErrorBox: modal, owned by the main window or by nobody, and shown
// on the GUI thread also when the download worker asks for it.
#include "updater/app/message_box.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "testing/gui_fixtures.h"

namespace {

struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool onGuiThread = false;
};

// Presses OK on the first modal message box that comes up, noting what it looked like.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                    QThread::currentThread() == QCoreApplication::instance()->thread()};
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(20);
    }
    Seen seen;

private:
    QTimer timer_;
};

TEST(QtMessageBox, ModalOnTheGuiThreadOwnedAsAsked) {
    OffscreenApp();
    QDialog window;
    window.show();

    struct Case {
        diagnostic_log::MessageBoxRequest request;
        bool fromWorker;
        QString title;
        QMessageBox::Icon icon;
        QWidget* parent;
    };
    const Case cases[] = {
        {{diagnostic_log::BoxIcon::Error, "ERROR (in findUsb)", "VIDPID Uknow", true},
         false,
         "ERROR (in findUsb)",
         QMessageBox::Critical,
         &window},
        {{diagnostic_log::BoxIcon::Warning, "NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found.", true},
         false,
         "NOTICE (sb)",
         QMessageBox::Warning,
         &window},
        // The download worker's box: no owner, and the platform's default caption.
        {{diagnostic_log::BoxIcon::Error, "", "Could not connect to the server", false},
         true,
         "Error",
         QMessageBox::Critical,
         nullptr},
    };
    for (const Case& c : cases) {
        BoxCloser closer;
        int result = 0;
        if (c.fromWorker) {
            std::atomic<bool> done = false;
            std::thread worker([&] {
                result = ShowQtMessageBox(c.request, &window);
                done = true;
            });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            worker.join();
        } else {
            result = ShowQtMessageBox(c.request, &window);
        }
        EXPECT_EQ(result, 1) << "OK";
        EXPECT_EQ(closer.seen.title, c.title);
        EXPECT_EQ(closer.seen.text.toStdString(), c.request.text);
        EXPECT_EQ(closer.seen.icon, c.icon);
        EXPECT_EQ(closer.seen.parent, c.parent);
        EXPECT_TRUE(closer.seen.onGuiThread);
    }
}

}  // namespace

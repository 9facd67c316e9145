// The Qt message box behind ErrorBox: modal and owned by the main window, so that a window
// manager keeps it on top of the window, the download's box about its server included.
#include "updater/app/message_box.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "testing/gui_fixtures.h"

namespace {

using namespace updater;

struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

// Presses OK on the first modal message box that comes up, noting what it looked like.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(20);
    }
    Seen seen;

private:
    QTimer timer_;
};

TEST(QtMessageBox, ModalAndOwnedByTheMainWindow) {
    OffscreenApp();
    QDialog window;
    window.show();

    struct Case {
        diagnostic_log::MessageBoxRequest request;
        QString title;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {{diagnostic_log::BoxIcon::Error, "ERROR (in findUsb)", "VIDPID Uknow"},
         "ERROR (in findUsb)",
         QMessageBox::Critical},
        {{diagnostic_log::BoxIcon::Warning, "NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found."},
         "NOTICE (sb)",
         QMessageBox::Warning},
        // The download's box about its server: the platform's default caption.
        {{diagnostic_log::BoxIcon::Error, "",
          "The firmware server (ftp.example.org) cannot be reached."},
         "Error",
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        BoxCloser closer;
        EXPECT_EQ(ShowQtMessageBox(c.request, &window), 1) << "OK";
        EXPECT_EQ(closer.seen.title, c.title);
        EXPECT_EQ(closer.seen.text.toStdString(), c.request.text);
        EXPECT_EQ(closer.seen.icon, c.icon);
        EXPECT_EQ(closer.seen.parent, &window);
    }
}

}  // namespace

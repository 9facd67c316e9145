// One whole run of updater's window, driven as a user would drive it, for the golden-run test
// (golden_test.py): the application object runs exactly as in the program, while a polling
// timer plays the scenario's steps (clicks on the wizard button or a hidden service button, the
// close box) and answers every message box, writing its icon, caption and text to a file.
//
// Usage: app_golden_run SCENARIO BOXES_FILE
//   update        START, then FINISH
//   retry         START (fails), Confirm, wait for START again, then the close box
//   confirm       Confirm on the failure screen
//   service:CAPTION  on the failure screen, the hidden service button CAPTION, then the close box
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "updater/app/updater_app.h"
#include "updater/app/updater_dialog.h"

namespace {

using updater::UpdaterDialog;

// One step: waits until `ready` holds, then acts.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

QDialog* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && qobject_cast<QMessageBox*>(widget) == nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

// The wizard button: the only button of the window a user ever sees.
QPushButton* VisibleButton() {
    QDialog* window = MainWindow();
    if (window == nullptr) return nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible()) return button;
    }
    return nullptr;
}

QPushButton* ButtonCaptioned(const QString& caption) {
    QDialog* window = MainWindow();
    if (window == nullptr) return nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == caption) return button;
    }
    return nullptr;
}

const char* IconName(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Critical:
            return "error";
        case QMessageBox::Warning:
            return "warning";
        default:
            return "none";
    }
}

class Driver {
public:
    explicit Driver(std::FILE* boxes) : boxes_(boxes) {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        since_.start();
    }
    void Play(std::vector<Step> steps) {
        steps_ = std::move(steps);
        poll_.start();
    }
    // Time since the last step acted.
    qint64 Idle() const { return since_.elapsed(); }

private:
    void Poll() {
        AnswerBoxes();
        // No step starts while a job runs (the programming that START began, a service
        // command); the quiet moment after a step is counted from the job's end.
        if (auto* window = dynamic_cast<UpdaterDialog*>(MainWindow());
            window != nullptr && window->wizard().jobs().Running()) {
            since_.restart();
            return;
        }
        // A click runs a whole sequence that drains the queue meanwhile: no step starts inside it.
        if (acting_ || next_ >= steps_.size() || !steps_[next_].ready()) return;
        acting_ = true;
        // Outside this timer's slot, which Qt does not enter again while it runs: the boxes a
        // step brings up are answered by the next polls.
        QTimer::singleShot(0, [this, act = steps_[next_++].act] {
            act();
            since_.restart();
            acting_ = false;
        });
    }

    void AnswerBoxes() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || answered_.contains(box)) continue;
            answered_.append(box);
            std::fprintf(boxes_, "%s|%s|%s\n", IconName(box->icon()),
                         box->windowTitle().toStdString().c_str(),
                         box->text().toStdString().c_str());
            std::fflush(boxes_);
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool acting_ = false;
    std::FILE* boxes_;
    QTimer poll_;
    QElapsedTimer since_;
    QList<QWidget*> answered_;
};

std::function<bool()> ButtonShown() {
    return [] { return VisibleButton() != nullptr; };
}
// A quiet moment after the last step, in which the wizard's timer ticks a few times.
std::function<bool()> Settled(const Driver& driver) {
    return [&driver] { return driver.Idle() > 1500; };
}
std::function<void()> ClickButton() {
    return [] { VisibleButton()->click(); };
}
std::function<void()> CloseBox() {
    return [] { MainWindow()->reject(); };
}

std::vector<Step> Scenario(const std::string& name, const Driver& driver) {
    if (name == "update") return {{ButtonShown(), ClickButton()}, {ButtonShown(), ClickButton()}};
    if (name == "retry") {
        return {{ButtonShown(), ClickButton()},
                {Settled(driver), ClickButton()},
                {ButtonShown(), [] {}},
                {Settled(driver), CloseBox()}};
    }
    if (name == "confirm") return {{ButtonShown(), [] {}}, {Settled(driver), ClickButton()}};
    if (name.rfind("service:", 0) == 0) {
        const QString caption = QString::fromStdString(name.substr(8));
        return {{ButtonShown(), [] {}},
                {Settled(driver), [caption] { ButtonCaptioned(caption)->click(); }},
                {Settled(driver), CloseBox()}};
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_golden_run SCENARIO BOXES_FILE\n");
        return 2;
    }
    std::FILE* boxes = std::fopen(argv[2], "w");
    if (boxes == nullptr) {
        std::fprintf(stderr, "app_golden_run: cannot write %s\n", argv[2]);
        return 2;
    }
    Driver driver(boxes);
    std::vector<Step> steps = Scenario(argv[1], driver);
    if (steps.empty()) {
        std::fprintf(stderr, "app_golden_run: unknown scenario %s\n", argv[1]);
        return 2;
    }
    driver.Play(std::move(steps));
    updater::UpdaterApp app;
    const int status = app.InitInstance();
    std::fclose(boxes);
    return status;
}

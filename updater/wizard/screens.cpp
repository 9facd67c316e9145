// The wizard's screens: everything in the window but the wizard button is drawn here, for the
// current state, into the back buffer, which is then shown at once.
#include <QDialog>
#include <QPainter>
#include <thread>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"
#include "firmware/isp/program_image.h"
#include "updater/wizard/wizard.h"

namespace {

constexpr int kWhite = 255;

}  // namespace

// repaint() paints before it returns, whereas update() would wait for the event loop; a screen
// shown halfway through a drawing sequence is therefore visible at once.
void Wizard::ShowScreen() {
    window_.repaint();
}

void Wizard::Background() {
    QPainter painter(&screen_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 642, 483), background_);
}

void Wizard::Title() {
    DrawGuiText(screen_, "Firmware\nUpdate", 10, 10, 180, 220, 255, 23);
}

void Wizard::StatusPicture(const QString& name) {
    DrawPicture(screen_, metaDir_, name, 188, 90, 264, 242);
}

void Wizard::StatusCaption(const char* caption) {
    DrawGuiText(screen_, caption, 265, 340, kWhite, kWhite, kWhite, 17);
}

void Wizard::MessageBar(const char* message) {
    // From y 401 a height of 83 reaches 484, the full client height, so the bar also covers the
    // bottom row that the 483-pixel background leaves free.
    DrawPicture(screen_, metaDir_, "bar.png", 0, kMessageBarTop, 642, 83);
    DrawGuiText(screen_, message, 10, 415, kWhite, kWhite, kWhite, 12);
}

void Wizard::DownloadScreen() {
    Background();
    DrawPicture(screen_, metaDir_, "download.png", 208, 128, 224, 224);
    Title();
    MessageBar("Wait a moment, firmware downloading...");
}

void Wizard::ConnectScreen() {
    Background();
    DrawPicture(screen_, metaDir_, "p2top3p4_TP1_AddStep01.png", 0, 0, 642, 483);
    Title();
    // The version is shown whole: it holds at most 11 characters, which fit here.
    const QString version = QString::fromLatin1(state_.FTP_HEX_VER.c_str());
    log_.Take({diagnostic_log::words::kPaint, job::LogKind::Milestone,
               diagnostic_log::Format("tmpwc: %s, FTP_HEX_VER: %s", state_.FTP_HEX_VER.c_str(),
                                      state_.FTP_HEX_VER.c_str()),
               diagnostic_log::words::kPlugScreen});
    DrawGuiText(screen_, "The latest version\n" + version, 15, 105, 75, 170, 243, 11);
    MessageBar("Press/hold button, and then connect USB to PC.");
    if (state_.variants.ab) {
        DrawCompatCheckBox(screen_, metaDir_, true);
        state_.compatChecked = true;
    }
}

void Wizard::FailureScreen() {
    Background();
    StatusPicture("TP5/failed.png");
    StatusCaption("  Failed ");
    MessageBar(state_.failCode == FAIL_NETWORK ? "Update failed.\n(Please checking the network)"
                                               : "Update failed.\n(Please try again)");
    ShowWizardButton();
    // The offline buttons belong to a failed download only; other failures offer just the wizard
    // button.
    if (state_.failCode == FAIL_NETWORK) ShowOfflineChoices();
}

// States 0 to 19 show the progress picture of their step (19 shows the full ring, 20); the
// completion screen draws picture 0 under its own.
void Wizard::UpdateOrCompletionScreen(int state) {
    if (state != GUI_SAY_COMPLETE) HideWizardButton();
    const int picture = state == firmware::kLastProgressStep ? 20
                        : state == GUI_SAY_COMPLETE          ? 0
                                                             : state;
    Background();
    StatusPicture(QString("TP5/%1.png").arg(picture));
    ShowScreen();
    if (state >= 0 && state <= firmware::kLastProgressStep) {
        if (state == 0 && device_.cmd30Sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            StatusCaption("Updating");
        }
        MessageBar("DO NOT remove the converter");
        DrawGuiText(screen_, "DO NOT", 10, 415, 0, 255, 0, 12);
    } else if (state == GUI_SAY_COMPLETE) {
        StatusPicture("TP5/complete.png");
        StatusCaption("Complete");
        MessageBar("The firmware has been successfully updated.");
        ShowWizardButton();
    }
    ShowScreen();
}

void Wizard::OnPaint() {
    const int state = state_.STATUS_OF_PNG;
    log_.Take({diagnostic_log::words::kPaint, job::LogKind::Paint,
               diagnostic_log::Format("STATUS_OF_PNG:%d", state)});
    {
        QPainter painter(&screen_);
        painter.drawImage(0, 0, background_);
    }
    if (state == GUI_SAY_DOWNLOAD) {
        DownloadScreen();
    } else if (state == GUI_SAY_PLUG) {
        ConnectScreen();
    } else if (state == GUI_SAY_FAIL) {
        FailureScreen();
    } else {
        UpdateOrCompletionScreen(state);
    }
    ShowScreen();
}

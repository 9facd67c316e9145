#include "updater/wizard/screens.h"

#include <QPainter>
#include <chrono>
#include <thread>

#include "hid/hid.h"
#include "updater/device/service_commands.h"
#include "updater/download/ftp_download.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/log.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/window.h"
#include "updater/wizard/wizard.h"

int g_painting = 0;

namespace {

constexpr int kWhite = 255;

void Background() {
    QPainter painter(&g_screenDC);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 642, 483), g_background);
}

void Title() {
    DrawGuiText(g_screenDC, "Firmware\nUpdate", 10, 10, 180, 220, 255, 23);
}

void StatusPicture(const QString& name) {
    DrawPicture(g_screenDC, name, 188, 90, 264, 242);
}

void StatusCaption(const char* caption) {
    DrawGuiText(g_screenDC, caption, 265, 340, kWhite, kWhite, kWhite, 17);
}

void MessageBar(const char* message) {
    DrawPicture(g_screenDC, "bar.png", 0, 401, 642, 83);
    DrawGuiText(g_screenDC, message, 10, 415, kWhite, kWhite, kWhite, 12);
}

void DownloadScreen() {
    Background();
    DrawPicture(g_screenDC, "download.png", 208, 128, 224, 224);
    Title();
    MessageBar("Wait a moment, firmware downloading...");
}

void ConnectScreen() {
    Background();
    DrawPicture(g_screenDC, "p2top3p4_TP1_AddStep01.png", 0, 0, 642, 483);
    Title();
    // The version is shown whole: FTP_HEX_VER holds at most 11 characters, which fit here.
    const QString version = QString::fromLatin1(FTP_HEX_VER);
    const std::string logged = LogEscape(FTP_HEX_VER);
    LogPrintf("<font color=#1E90FF>[OnPaint][GUI_SAY_PLUG] tmpwc: %s, FTP_HEX_VER: %s</font>\n",
              logged.c_str(), logged.c_str());
    DrawGuiText(g_screenDC, "The latest version\n" + version, 15, 105, 75, 170, 243, 11);
    MessageBar("Press/hold button, and then connect USB to PC.");
    if (g_variantAB) {
        DrawCompatCheckBox(g_screenDC, true);
        g_compatChecked = 1;
    }
}

void FailureScreen() {
    Background();
    StatusPicture("TP5/failed.png");
    StatusCaption("  Failed ");
    MessageBar(g_failCode == FAIL_NETWORK ? "Update failed.\n(Please checking the network)"
                                          : "Update failed.\n(Please try again)");
    ShowWizardButton();
}

// States 0 to 19 show the progress picture of their step (19 shows the full ring, 20); the
// completion screen draws picture 0 under its own.
void UpdateOrCompletionScreen(int state) {
    if (state != GUI_SAY_COMPLETE) HideWizardButton();
    const int picture = state == kLastProgressStep ? 20 : state == GUI_SAY_COMPLETE ? 0 : state;
    Background();
    StatusPicture(QString("TP5/%1.png").arg(picture));
    ShowScreen();
    PumpMessages();
    const int now = STATUS_OF_PNG;
    if (now >= 0 && now <= kLastProgressStep) {
        if (now == 0 && cmd30Sent == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            StatusCaption("Updating");
        }
        MessageBar("DO NOT remove the converter");
        DrawGuiText(g_screenDC, "DO NOT", 10, 415, 0, 255, 0, 12);
    } else if (now == GUI_SAY_COMPLETE) {
        StatusPicture("TP5/complete.png");
        StatusCaption("Complete");
        MessageBar("The firmware has been successfully updated.");
        ShowWizardButton();
    }
    ShowScreen();
    PumpMessages();
}

}  // namespace

void OnPaint() {
    g_painting = 1;
    const int state = STATUS_OF_PNG;
    LogPrintf("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:%d</font>\n", state);
    {
        QPainter painter(&g_screenDC);
        painter.drawImage(0, 0, g_background);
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
    g_painting = 0;
}

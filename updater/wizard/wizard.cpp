#include "updater/wizard/wizard.h"

#include <QDialog>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "hid/hid.h"
#include "updater/device/product.h"
#include "updater/device/service_commands.h"
#include "updater/download/download_thread.h"
#include "updater/download/variants.h"
#include "updater/isp/isp.h"
#include "updater/isp/update_acode.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/screens.h"
#include "updater/wizard/window.h"

int g_failCode = 0;
int g_lastPainted = 0;
int g_probeHold = 0;
int g_padSeen = 0;
int g_accessDeniedTold = 0;

namespace {

// The pause after the run-application request, in which the converter restarts.
constexpr auto kRestartPause = std::chrono::milliseconds(1000);

void BringToForeground() {
    if (g_mainWindow == nullptr) return;
    g_mainWindow->raise();
    g_mainWindow->activateWindow();
}

// Follows the download while its screen is shown.
void FollowDownload() {
    switch (g_downloadStatus.load(std::memory_order_acquire)) {
        case DL_OK:
            STATUS_OF_PNG = GUI_SAY_PLUG;
            OnPaint();
            break;
        case DL_FAILED:
            g_failCode = FAIL_NETWORK;
            STATUS_OF_PNG = GUI_SAY_FAIL;
            OnPaint();
            break;
        default:
            break;
    }
}

// A converter the system does not let this user open would keep the connect screen waiting for
// ever: the user is told once which udev rule grants access.
void TellIfAccessDenied() {
    if (g_accessDeniedTold != 0) return;
    const std::vector<HidInterface> denied = ListDeniedConverterInterfaces();
    if (denied.empty()) return;
    g_accessDeniedTold = 1;  // before the box: the timer goes on ticking while it is open
    const HidInterface& first = denied.front();
    LogPrintf(
        "<font color=#FF0000>[CheckAccess] %04x:%04x %s: access denied, granted by %s</font>\n",
        first.id.vendor, first.id.product, first.path.c_str(), kUdevRuleFile);
    ErrorBox("NOTICE (access)", AccessDeniedText(first).c_str());
}

// One look for the boot loader on the connect screen; a converter seen as a controller
// instead repaints the screen once.
void ProbeForBootLoader() {
    g_probeHold = 1;
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    if (aCodeDevice) {
        g_padSeen = 0;
        STATUS_OF_PNG = GUI_SAY_PLUG;
        OnPaint();
        PumpMessages();
        ShowWizardButton();
        return;  // g_probeHold stays 1 until "Confirm"
    }
    const bool padPresent = OpenDeviceUsb(VIDPID_MS_PAD.vendor, VIDPID_MS_PAD.product) != nullptr;
    if (padPresent && g_padSeen == 0) {
        g_padSeen = 1;
        OnPaint();
        PumpMessages();
    }
    TellIfAccessDenied();
    g_probeHold = 0;
}

void RunUpdateSequence() {
    STATUS_OF_PNG = 0;
    if (findUsbProduct() == PRODUCT_NONE) {
        STATUS_OF_PNG = GUI_SAY_FAIL;
        OnPaint();
        return;
    }
    OnPaint();
    PumpMessages();
    StartWizardTimer();
    if (updateAcode() == 0) {
        STATUS_OF_PNG = GUI_SAY_FAIL;
        OnPaint();
        return;
    }
    STATUS_OF_PNG = kLastProgressStep;
    RunApRomFromLdrom();
    std::this_thread::sleep_for(kRestartPause);  // the queue is not drained meanwhile
    STATUS_OF_PNG = GUI_SAY_COMPLETE;            // painted by the next tick
}

}  // namespace

void DeleteTempFiles() {
    for (const char* file : TEMP_FILES) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void StartDownloadWorker() {
    std::thread(DownloadThreadProc).detach();
}

void OnTimer() {
    PumpMessages();
    const int state = STATUS_OF_PNG;
    if (state == GUI_SAY_DOWNLOAD) {
        g_probeHold = 1;
        FollowDownload();
        g_probeHold = 0;
    } else if (state >= GUI_SAY_FAIL && state != g_lastPainted && g_painting == 0) {
        g_lastPainted = state;
        BringToForeground();
        OnPaint();
    } else if (state == GUI_SAY_PLUG && g_probeHold == 0) {
        ProbeForBootLoader();
    }
}

void OnBnClickedWizard() {
    switch (STATUS_OF_PNG) {
        case GUI_SAY_PLUG:
            RunUpdateSequence();
            break;
        case GUI_SAY_FAIL:
            HideWizardButton();
            if (g_failCode != 0) {
                ExitWizard();
                break;
            }
            g_probeHold = 0;
            STATUS_OF_PNG = GUI_SAY_PLUG;
            OnPaint();
            break;
        case GUI_SAY_COMPLETE:
            if (g_variantMP) {
                QProcess::startDetached(g_programPath, {});
            } else {
                DeleteTempFiles();
            }
            ExitWizard();
            break;
        default:
            break;
    }
}

void ExitWizard() {
    const int state = STATUS_OF_PNG;
    if (state != GUI_SAY_PLUG && state != GUI_SAY_FAIL && state != GUI_SAY_COMPLETE) return;
    // A converter left in its boot loader is sent back to its application.
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    if (aCodeDevice) RunApRom();
    if (!g_variantMP) DeleteTempFiles();
    RequestStop();  // a service command still waiting for the converter gives up
    if (g_mainWindow != nullptr) g_mainWindow->done(QDialog::Rejected);
}

#include "updater/device/service_commands.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "hid/hid.h"
#include "updater/device/product.h"
#include "updater/isp/isp.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"

int cmd30Sent = 0;

namespace {

using Clock = std::chrono::steady_clock;

// Application frames: identifier, kind, payload length, payload, 16-bit sum of all before it.
constexpr std::size_t kAppFrameSize = 32;
constexpr std::uint8_t kAppReportId = 0x05;
constexpr std::uint8_t kKindModelCode = 0x01;
constexpr std::uint8_t kKindMode = 0x04;
constexpr char kModelCode[] = "KTR610B";

constexpr std::uint8_t kMode30 = 0x30;
constexpr std::uint8_t kMode41 = 0x41;
constexpr std::uint8_t kMode42 = 0x42;
constexpr std::uint8_t kMode20 = 0x20;

// Command 13 reads mode reports until byte 4 shows bits 7 and 6 set and bit 5 clear.
constexpr std::size_t kModeByte = 4;
constexpr std::uint8_t kModeMask = 0xE0;
constexpr std::uint8_t kModeAwaited = 0xC0;

constexpr int kModelCodeAttempts = 21;
constexpr std::chrono::milliseconds kModelCodePause{1000};
constexpr std::chrono::milliseconds kBetweenModes4220{10};
constexpr std::chrono::milliseconds kAfterQuit41{100};
constexpr std::chrono::milliseconds kMsPadPollPause{100};

DeviceWaitLimits g_waitLimits;
std::atomic<bool> g_stopRequested{false};

// Fills and sends one frame through Run_WriteFileB.
void SendAppFrame(std::uint8_t kind, std::initializer_list<std::uint8_t> payload) {
    std::memset(outReport, 0, kAppFrameSize);
    outReport[0] = kAppReportId;
    outReport[1] = kind;
    outReport[2] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), outReport + 3);
    const long summed = 3 + static_cast<long>(payload.size());
    StoreLe16(outReport + summed, SumBytes(outReport, summed));
    Run_WriteFileB();
}

void SendMode(std::uint8_t mode) {
    SendAppFrame(kKindMode, {mode});
}

// Logs why a wait of `command` ended without what it waited for.
void LogWaitAbandoned(const char* command, const char* awaited) {
    LogPrintf("<font color=#FF0000>[%s][ERROR] %s: %s</font>\n", command,
              StopRequested() ? "closing, no longer waiting for" : "gave up waiting for", awaited);
}

// Opens `id` into appDevice again and again, `pause` apart, until it is found, the program is
// closing or the converter has not come back in time.
bool WaitForIdentity(VidPid id, std::chrono::milliseconds pause) {
    const Clock::time_point deadline = Clock::now() + g_waitLimits.reenumeration;
    for (;;) {
        OpenIntoSlot(appDevice, id);
        if (appDevice) return true;
        if (StopRequested() || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

// Reads mode reports until one shows the awaited mode. The test is made on the buffer after
// every read, whether the read succeeded or not.
bool WaitForModeReport() {
    const Clock::time_point deadline = Clock::now() + g_waitLimits.modeReports;
    for (;;) {
        ReadReport(appDevice.get(), modeReport, kModeReportSize);
        if ((modeReport[kModeByte] & kModeMask) == kModeAwaited) return true;
        PumpMessages();  // lets a closing window reach RequestStop
        if (StopRequested() || Clock::now() >= deadline) return false;
    }
}

}  // namespace

void SetDeviceWaitLimits(const DeviceWaitLimits& limits) {
    g_waitLimits = limits;
}

void RequestStop() {
    g_stopRequested = true;
}

void ClearStopRequest() {
    g_stopRequested = false;
}

bool StopRequested() {
    return g_stopRequested;
}

void OnBnClickedOk() {
    LogWrite("<font color=#1E90FF>[OnBnClickedOk]</font>\n");
    for (int attempt = 0; attempt < kModelCodeAttempts; ++attempt) {
        OpenIntoSlot(appDevice, VIDPID_P3P4);
        if (appDevice) {
            SendAppFrame(kKindModelCode,
                         {kModelCode[0], kModelCode[1], kModelCode[2], kModelCode[3], kModelCode[4],
                          kModelCode[5], kModelCode[6]});
            return;  // the handle stays in appDevice
        }
        std::this_thread::sleep_for(kModelCodePause);
    }
    ErrorBox("NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found.");
}

void OnBnClickedOk12() {
    LogWrite("<font color=#1E90FF>[OnBnClickedOk12]</font>\n");
    OpenIntoSlot(appDevice, VIDPID_P3P4);
    if (!WaitForModeReport()) {
        LogWaitAbandoned("OnBnClickedOk12", "the mode report");
        CloseDevice(appDevice);
        return;
    }
    OpenIntoSlot(appDevice, X1_UPGB_VIDPID);
    if (appDevice) {
        SendMode(kMode30);
        CloseDevice(appDevice);
        cmd30Sent = 1;
    } else {
        ErrorBox("ERROR (cmd30)", "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND");
    }
    if (!WaitForIdentity(VIDPID_MS_PAD, kMsPadPollPause)) {
        LogWaitAbandoned("OnBnClickedOk12", "VIDPID_MS_PAD");
    }
    CloseDevice(appDevice);
}

void OnBnClickedX1Quit4220() {
    OpenIntoSlot(appDevice, X1_UPGB_VIDPID);
    if (!appDevice) return;
    SendMode(kMode42);
    std::this_thread::sleep_for(kBetweenModes4220);
    SendMode(kMode20);
    CloseDevice(appDevice);
}

void OnBnClickedX1RunApRom() {
    // Without a boot loader the converter is taken to run its application already.
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    if (aCodeDevice) RunApRom();
    LogWrite(" RunApRom() Sended, wait X1_UPGB_VIDPID\n");
    if (!WaitForIdentity(X1_UPGB_VIDPID, std::chrono::milliseconds(0))) {
        LogWaitAbandoned("OnBnClickedX1RunApRom", "X1_UPGB_VIDPID");
        return;
    }
    CloseDevice(appDevice);
    LogWrite(" RunApRom() Success, found X1_UPGB_VIDPID\n");
}

void OnBnClickedX1Quit41() {
    OpenIntoSlot(appDevice, X1_UPGB_VIDPID);
    if (!appDevice) return;
    SendMode(kMode41);
    CloseDevice(appDevice);
    std::this_thread::sleep_for(kAfterQuit41);
}

void OnBnClickedAskMode() {
    findUsbProduct();
}

void OnBnClickedSyncPackNo() {
    syncPackNo();
}

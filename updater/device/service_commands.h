// The hidden service commands of updater's window: single frames to the converter's
// application side, mode switches, the restart from the boot loader, identification and
// packet-number synchronisation.
#pragma once

#include <chrono>

// 1 once command 13 has sent its mode 0x30 frame; never reset.
extern int cmd30Sent;

void OnBnClickedOk();          // command 1: the model-code frame
void OnBnClickedOk12();        // command 13: mode 0x30, then wait for the controller identity
void OnBnClickedX1Quit4220();  // command 14: mode 0x42, 10 ms, mode 0x20
void OnBnClickedX1RunApRom();  // command 15: RunApRom, then wait for X1_UPGB_VIDPID
void OnBnClickedX1Quit41();    // command 16: mode 0x41
void OnBnClickedAskMode();     // command 17: findUsbProduct
void OnBnClickedSyncPackNo();  // command 18: syncPackNo

// Bounds on the waits of commands 13 and 15, which otherwise depend on the converter alone.
struct DeviceWaitLimits {
    // Command 13's reading of mode reports until byte 4 shows the awaited mode.
    std::chrono::milliseconds modeReports{10'000};
    // Waiting for the converter to come back under a new identity (commands 13 and 15).
    std::chrono::milliseconds reenumeration{30'000};
};
void SetDeviceWaitLimits(const DeviceWaitLimits& limits);

// The window calls RequestStop when the program is closing: every wait above then ends at its
// next step. ClearStopRequest re-arms them.
void RequestStop();
void ClearStopRequest();
bool StopRequested();

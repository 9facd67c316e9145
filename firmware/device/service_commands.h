// The hidden service commands of updater's window: single frames to the converter's
// application side, mode switches, the restart from the boot loader, identification and
// packet-number synchronisation. Each reports what the user must be told; the window decides
// how. The window runs them on a worker of their own, and closing it asks the device to stop
// (UpdaterDevice::RequestStop), which ends their waits.
#pragma once

#include <functional>

#include "firmware/device/updater_device.h"

enum class ServiceNotice {
    ModelCodeTargetMissing,  // the model-code command found no application
    UpgradeIdentityMissing,  // the mode 0x30 command found no upgrade identity
};
// Told as soon as it happens, on the command's thread: the mode 0x30 command goes on waiting
// afterwards.
using ServiceNotify = std::function<void(ServiceNotice)>;

// The model-code frame, to the application.
void OnBnClickedOk(UpdaterDevice& device, const ServiceNotify& notify);
// Mode 0x30 once the mode report allows it, then the wait for the controller identity.
void OnBnClickedOk12(UpdaterDevice& device, const ServiceNotify& notify);
// Mode 0x42, 10 ms, mode 0x20.
void OnBnClickedX1Quit4220(UpdaterDevice& device);
// RunApRom, then the wait for the upgrade identity.
void OnBnClickedX1RunApRom(UpdaterDevice& device);
// Mode 0x41.
void OnBnClickedX1Quit41(UpdaterDevice& device);
// "ASK MODE" is findUsbProduct; "CMD_SYNC_PACKNO" is the ISP session's SyncPackNo.

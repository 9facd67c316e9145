// The hidden service commands of updater's window: single frames to the converter's
// application side, mode switches, the restart from the boot loader, identification and
// packet-number synchronisation. Each reports what the user must be told; the window decides
// how.
#pragma once

#include <functional>

#include "updater/device/updater_device.h"

enum class ServiceNotice {
    ModelCodeTargetMissing,  // command 1 found no application to send the model code to
    UpgradeIdentityMissing,  // command 13 found no upgrade identity for its mode 0x30 frame
};
// Told as soon as it happens: command 13 goes on waiting afterwards.
using ServiceNotify = std::function<void(ServiceNotice)>;

void OnBnClickedOk(UpdaterDevice& device, const ServiceNotify& notify);    // command 1
void OnBnClickedOk12(UpdaterDevice& device, const ServiceNotify& notify);  // command 13
void OnBnClickedX1Quit4220(UpdaterDevice& device);                         // command 14
void OnBnClickedX1RunApRom(UpdaterDevice& device);                         // command 15
void OnBnClickedX1Quit41(UpdaterDevice& device);                           // command 16
// Command 17 is findUsbProduct; command 18 is the ISP session's SyncPackNo.

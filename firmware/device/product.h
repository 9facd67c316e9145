// Which side of the converter is attached, and its return from the boot loader to the
// application.
#pragma once

#include "diagnostic_log/error_box.h"
#include "firmware/device/updater_device.h"

namespace firmware {

inline constexpr int PRODUCT_FOUND = 52;
inline constexpr int PRODUCT_NONE = -1;

// Looks for the application (VIDPID_P3P4), then for the boot loader, opening what it finds into
// the application slot. PRODUCT_NONE, told through `tell`: neither is there.
int FindUsbProduct(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell = {});

// Opens the boot loader and sends it RunApRom, without waiting for the application. False, told
// through `tell`, when the boot loader is missing.
bool RunApRomFromLdrom(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell = {});

}  // namespace firmware

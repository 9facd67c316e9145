// Which side of the converter is attached, and its return from the boot loader to the
// application.
#pragma once

#include "firmware/device/updater_device.h"

inline constexpr int PRODUCT_FOUND = 52;
inline constexpr int PRODUCT_NONE = -1;

// Looks for the application (VIDPID_P3P4), then for the boot loader, opening what it finds into
// the application slot. PRODUCT_NONE: neither is there (the front end says so).
int findUsbProduct(UpdaterDevice& device);

// Opens the boot loader and sends it RunApRom, without waiting for the application. False when
// the boot loader is missing (the front end says so).
bool RunApRomFromLdrom(UpdaterDevice& device);

// Which side of the converter is attached, and its return from the boot loader to the
// application.
#pragma once

inline constexpr int PRODUCT_FOUND = 52;
inline constexpr int PRODUCT_NONE = -1;

// Looks for the application (VIDPID_P3P4), then for the boot loader, opening what it finds into
// appDevice; shows an error box when neither is there.
int findUsbProduct();

// Opens the boot loader into aCodeDevice and sends RunApRom without waiting for the
// application; an error box when the boot loader is missing.
void RunApRomFromLdrom();

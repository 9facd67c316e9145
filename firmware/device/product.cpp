#include "firmware/device/product.h"

int findUsbProduct(UpdaterDevice& device) {
    // The application is asked for first; the boot loader answers only when it is absent.
    if (device.OpenApplication(hid::VIDPID_P3P4)) {
        device.log().Take({{}, job::LogKind::Note, " findUsbProduct(): P3P4 Family"});
        return PRODUCT_FOUND;
    }
    if (device.OpenApplication(hid::VIDPID_LDROM)) return PRODUCT_FOUND;
    return PRODUCT_NONE;
}

bool RunApRomFromLdrom(UpdaterDevice& device) {
    if (!device.OpenBootLoader()) return false;
    device.isp().RunApRom();
    return true;
}

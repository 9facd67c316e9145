#include "firmware/device/product.h"

#include "diagnostic_log/log.h"
#include "firmware/device/device_words.h"

namespace firmware {

int FindUsbProduct(UpdaterDevice& device, const BoxPresenter& tell) {
    // The application is asked for first; the boot loader answers only when it is absent.
    if (device.OpenApplication(hid::VIDPID_P3P4)) {
        device.log().Write(" findUsbProduct(): P3P4 Family\n");
        return PRODUCT_FOUND;
    }
    if (device.OpenApplication(hid::VIDPID_LDROM)) return PRODUCT_FOUND;
    TellNoProduct(tell);
    return PRODUCT_NONE;
}

bool RunApRomFromLdrom(UpdaterDevice& device, const BoxPresenter& tell) {
    if (!device.OpenBootLoader()) {
        TellBootLoaderMissing(tell);
        return false;
    }
    device.isp().RunApRom();
    return true;
}

}  // namespace firmware

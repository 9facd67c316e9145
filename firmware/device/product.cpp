#include "firmware/device/product.h"

#include "firmware/device/device_words.h"

namespace firmware {

int FindUsbProduct(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell) {
    // The application is asked for first; the boot loader answers only when it is absent.
    if (device.OpenApplication(hid::VIDPID_P3P4)) {
        device.log().Take({{}, job::LogKind::Note, " findUsbProduct(): P3P4 Family"});
        return PRODUCT_FOUND;
    }
    if (device.OpenApplication(hid::VIDPID_LDROM)) return PRODUCT_FOUND;
    TellNoProduct(tell);
    return PRODUCT_NONE;
}

bool RunApRomFromLdrom(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell) {
    if (!device.OpenBootLoader()) {
        TellBootLoaderMissing(tell);
        return false;
    }
    device.isp().RunApRom();
    return true;
}

}  // namespace firmware

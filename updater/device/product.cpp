#include "updater/device/product.h"

#include "hid/hid.h"
#include "updater/isp/isp.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"

int findUsbProduct() {
    // The application is asked for first; the boot loader answers only when it is absent.
    OpenIntoSlot(appDevice, VIDPID_P3P4);
    if (appDevice) {
        LogWrite(" findUsbProduct(): P3P4 Family\n");
        return PRODUCT_FOUND;
    }
    OpenIntoSlot(appDevice, VIDPID_LDROM);
    if (appDevice) return PRODUCT_FOUND;
    ErrorBox("ERROR (in findUsb)", "VIDPID Uknow");
    return PRODUCT_NONE;
}

void RunApRomFromLdrom() {
    PumpMessages();
    PumpMessages();
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    if (aCodeDevice) {
        RunApRom();
        return;
    }
    ErrorBox("ERROR (qa)", "LDROM NOT FOUND");
}

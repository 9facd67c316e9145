#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hid/access_check.h"

namespace hid {

const char* const kUdevRuleFile = TESSEL_UDEV_RULE_FILE;

std::vector<HidInterface> DeniedConverterInterfaces(const std::vector<HidInterface>& present) {
    std::vector<HidInterface> denied;
    for (const HidInterface& candidate : present) {
        if (std::find(std::begin(CONVERTER_IDENTITIES), std::end(CONVERTER_IDENTITIES),
                      candidate.id) == std::end(CONVERTER_IDENTITIES)) {
            continue;
        }
        // The permission check of an open for reading and writing, without opening the device:
        // an open would start the converter's input stream just to be closed again.
        if (access(candidate.path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            denied.push_back(candidate);
    }
    return denied;
}

std::string AccessDeniedText(const HidInterface& denied) {
    return "The system denies access to the Tessel converter (" + denied.path +
           "): this user may not open it.\n\nThe udev rule file " + kUdevRuleFile +
           " gives the user at the desktop access to the converter. Make sure it is installed "
           "(the tessel package installs it), then unplug the converter and plug it in again.";
}

}  // namespace hid

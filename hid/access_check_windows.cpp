// On Windows any user may open a HID interface that no other program holds exclusively: there is
// no rule to install, so no interface is ever reported as denied.
#include "hid/access_check.h"

namespace hid {

const char* const kUdevRuleFile = "";

std::vector<HidInterface> DeniedConverterInterfaces(const std::vector<HidInterface>&) {
    return {};
}

std::string AccessDeniedText(const HidInterface& denied) {
    return "The system denies access to the Tessel converter (" + denied.path + ").";
}

}  // namespace hid

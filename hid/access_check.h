// Converter interfaces that are present but that this user may not open: what a system without
// the converter's udev rule shows.
#pragma once

#include <string>
#include <vector>

#include "hid/hid.h"

namespace hid {

// The converter's interfaces (CONVERTER_IDENTITIES) among `present` that this user may not open
// for reading and writing. Always empty where the platform grants access without a rule.
std::vector<HidInterface> DeniedConverterInterfaces(const std::vector<HidInterface>& present);

// Tells the user, in plain words, that access to `denied` is refused and what grants it.
std::string AccessDeniedText(const HidInterface& denied);

// The installed udev rule file that grants the converter to the user at the desktop.
extern const char* const kUdevRuleFile;

}  // namespace hid

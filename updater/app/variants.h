// The program-name variants, decided once at start-up from the program's full path.
#pragma once

#include <QString>

#include "updater/wizard/wizard_state.h"

namespace updater {

// Case-sensitive substring tests on the whole path, folders included:
// beta  "_BETA" or "BETA_", unless "_BETA2" or "BETA2_" is there too;
// AB    "_AB" or "AB_";
// MP    "_MP".
Variants DecideVariants(const QString& programPath);

}  // namespace updater

// The program-name variants, decided once at start-up from the program's full path.
#pragma once

#include <QString>

// Case-sensitive substring tests on the whole path, folders included:
// beta  "_BETA" or "BETA_", unless "_BETA2" or "BETA2_" is there too;
// AB    "_AB" or "AB_";
// MP    "_MP".
// Sets g_variantBeta, g_variantAB and g_variantMP.
void DecideVariants(const QString& programPath);

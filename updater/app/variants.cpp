#include "updater/app/variants.h"

#include "updater/download/variants.h"
#include "updater/wizard/window.h"

void DecideVariants(const QString& programPath) {
    auto has = [&](const char* part) { return programPath.contains(part, Qt::CaseSensitive); };
    g_variantBeta = (has("_BETA") || has("BETA_")) && !has("_BETA2") && !has("BETA2_");
    g_variantAB = has("_AB") || has("AB_");
    g_variantMP = has("_MP");
}

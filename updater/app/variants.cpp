#include "updater/app/variants.h"

namespace updater {

Variants DecideVariants(const QString& programPath) {
    auto has = [&](const char* part) { return programPath.contains(part, Qt::CaseSensitive); };
    Variants variants;
    // "_BETA2" contains "_BETA", hence the explicit exclusion.
    variants.beta = (has("_BETA") || has("BETA_")) && !has("_BETA2") && !has("BETA2_");
    variants.ab = has("_AB") || has("AB_");
    variants.mp = has("_MP");
    return variants;
}

}  // namespace updater

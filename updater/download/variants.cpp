/*
 * Defines the two variant flags, both off until start-up sets them.
 */
#include "updater/download/variants.h"

int g_variantBeta = 0;
int g_variantMP = 0;

// Program-name variants that change how the firmware is fetched. Start-up decides them once
// from the program's own path; until then both are 0.
#pragma once

extern int g_variantBeta;  // 1: fetch the beta information file instead of the normal one
extern int
    g_variantMP;  // 1: local-files mode, the information file and "tmp.hex" are used as they lie

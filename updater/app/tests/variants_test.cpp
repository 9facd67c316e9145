// The program-name variants, taken from the whole path by case-sensitive substring search.
#include "updater/app/variants.h"

#include <gtest/gtest.h>

#include "updater/download/variants.h"
#include "updater/wizard/window.h"

namespace {

TEST(DecideVariants, FromSubstringsOfTheWholePath) {
    struct Case {
        const char* path;
        int beta;
        int ab;
        int mp;
        const char* why;
    };
    const Case cases[] = {
        {"/opt/tessel/updater", 0, 0, 0, "plain name"},
        {"/opt/tessel/updater_MP", 0, 0, 1, "file name ends in _MP"},
        {"/opt/MP_tools/updater", 0, 0, 0, "MP followed but never preceded by _"},
        {"/opt/x_AB/updater", 0, 1, 0, "folder name holds _AB"},
        {"/opt/AB_x/updater", 0, 1, 0, "AB_ counts too"},
        {"/opt/updater_BETA", 1, 0, 0, "_BETA"},
        {"/opt/BETA_updater", 1, 0, 0, "BETA_"},
        {"/opt/updater_BETA2_BETA", 0, 0, 0, "_BETA2 wins over _BETA"},
        {"/opt/BETA2_x/updater_BETA", 0, 0, 0, "BETA2_ anywhere wins too"},
        {"/opt/updater_beta_ab_mp", 0, 0, 0, "the search is case-sensitive"},
        {"/opt/x_AB/updater_BETA_MP", 1, 1, 1, "all three at once"},
    };
    for (const Case& c : cases) {
        DecideVariants(c.path);
        EXPECT_EQ(g_variantBeta, c.beta) << c.why;
        EXPECT_EQ(g_variantAB, c.ab) << c.why;
        EXPECT_EQ(g_variantMP, c.mp) << c.why;
    }
}

}  // namespace

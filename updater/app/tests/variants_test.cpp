// The program-name variants, taken from the whole path by case-sensitive substring search.
#include "updater/app/variants.h"

#include <gtest/gtest.h>

namespace {

using namespace updater;

// Each row sets one path against the three flags, which are decided independently of each other.
TEST(DecideVariants, FromSubstringsOfTheWholePath) {
    struct Case {
        const char* path;
        bool beta;
        bool ab;
        bool mp;
        const char* why;
    };
    // The rows cover both underscore positions, folder names as well as file names, the BETA2 veto
    // and letter case. For "/opt/MP_tools/updater" the path holds "MP_" but no "_MP", so mp stays
    // false, while "/opt/AB_x/updater" does set ab, because that flag takes either form.
    const Case cases[] = {
        {"/opt/tessel/updater", false, false, false, "plain name"},
        {"/opt/tessel/updater_MP", false, false, true, "file name ends in _MP"},
        {"/opt/MP_tools/updater", false, false, false, "MP followed but never preceded by _"},
        {"/opt/x_AB/updater", false, true, false, "folder name holds _AB"},
        {"/opt/AB_x/updater", false, true, false, "AB_ counts too"},
        {"/opt/updater_BETA", true, false, false, "_BETA"},
        {"/opt/BETA_updater", true, false, false, "BETA_"},
        {"/opt/updater_BETA2_BETA", false, false, false, "_BETA2 wins over _BETA"},
        {"/opt/BETA2_x/updater_BETA", false, false, false, "BETA2_ anywhere wins too"},
        {"/opt/updater_beta_ab_mp", false, false, false, "the search is case-sensitive"},
        {"/opt/x_AB/updater_BETA_MP", true, true, true, "all three at once"},
    };
    // The checks don't stop at a failure, and `why` names the row that failed.
    for (const Case& c : cases) {
        const Variants variants = DecideVariants(c.path);
        EXPECT_EQ(variants.beta, c.beta) << c.why;
        EXPECT_EQ(variants.ab, c.ab) << c.why;
        EXPECT_EQ(variants.mp, c.mp) << c.why;
    }
}

}  // namespace

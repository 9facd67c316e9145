/*
 * Checks that on Linux an absolute XDG_DATA_HOME wins, and that HOME supplies the folder
 * otherwise.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "card/card_backups.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace card;

TEST(CardBackupsTest, DataFolderFollowsTheXdgVariables) {
    ScopedEnvironment data("XDG_DATA_HOME", "/data/home");
    const ScopedEnvironment home("HOME", "/home/player");
    EXPECT_EQ(UserDataFolder(), fs::path("/data/home"));
    data.Set("relative/path");  // not absolute: ignored
    EXPECT_EQ(UserDataFolder(), fs::path("/home/player/.local/share"));
    // With the first variable null, the HOME fallback must be the root under which the backup
    // folder lies.
    data.Set(nullptr);
    EXPECT_EQ(BackupFolder(UserDataFolder()), fs::path("/home/player/.local/share/tessel/backups"));
}

}  // namespace

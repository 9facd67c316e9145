/*
 * Checks that the Windows data folder is LOCALAPPDATA itself, with the backups in two folders
 * below it, and an empty path when the variable is null.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "card/card_backups.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace card;

TEST(CardBackupsTest, DataFolderIsTheLocalApplicationDataFolder) {
    ScopedEnvironment local("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    EXPECT_EQ(BackupFolder(UserDataFolder()),
              fs::path("C:\\Users\\player\\AppData\\Local\\tessel\\backups"));
    local.Set(nullptr);
    EXPECT_EQ(UserDataFolder(), fs::path());
}

}  // namespace

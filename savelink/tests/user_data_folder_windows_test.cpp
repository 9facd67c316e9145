/*
 * Checks that the backup folder is built under LOCALAPPDATA, and that without this variable the
 * data folder is an empty path. The variable is process-wide, so its earlier value is put back at
 * the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "savelink/card_backups.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

TEST(CardBackupsTest, DataFolderIsTheLocalApplicationDataFolder) {
    const char* saved = std::getenv("LOCALAPPDATA");
    // Copied before the first change, which may invalidate the pointer from getenv.
    const std::string local = saved != nullptr ? saved : "";
    SetEnvironment("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    EXPECT_EQ(BackupFolder(UserDataFolder()),
              fs::path("C:\\Users\\player\\AppData\\Local\\tessel\\backups"));
    SetEnvironment("LOCALAPPDATA", nullptr);
    EXPECT_EQ(UserDataFolder(), fs::path());
    SetEnvironment("LOCALAPPDATA", local.c_str());
}

}  // namespace

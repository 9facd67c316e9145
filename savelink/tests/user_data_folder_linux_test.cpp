/*
 * Checks how the data folder is chosen from the environment: an absolute XDG_DATA_HOME wins,
 * otherwise the path is built under HOME. The steps share the process environment, so each
 * expectation depends on the settings made before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "savelink/card_backups.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

TEST(CardBackupsTest, DataFolderFollowsTheXdgVariables) {
    // Copied into a string because a later change to the environment may invalidate the pointer
    // getenv returned.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    SetEnvironment("XDG_DATA_HOME", "/data/home");
    SetEnvironment("HOME", "/home/player");
    EXPECT_EQ(UserDataFolder(), fs::path("/data/home"));
    SetEnvironment("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(UserDataFolder(), fs::path("/home/player/.local/share"));
    SetEnvironment("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(BackupFolder(UserDataFolder()), fs::path("/home/player/.local/share/tessel/backups"));
    SetEnvironment("HOME", home.c_str());
}

}  // namespace

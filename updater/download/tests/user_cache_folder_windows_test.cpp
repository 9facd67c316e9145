#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/test_platform.h"
#include "updater/download/firmware_store.h"

namespace {

namespace fs = std::filesystem;

TEST(UserCacheFolderTest, IsTheLocalApplicationDataFolder) {
    const char* saved = std::getenv("LOCALAPPDATA");
    const std::string local = saved != nullptr ? saved : "";
    SetEnvironment("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    EXPECT_EQ(FirmwareStoreFolder(UserCacheFolder()),
              fs::path("C:\\Users\\player\\AppData\\Local\\tessel\\firmware"));
    SetEnvironment("LOCALAPPDATA", nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path());
    SetEnvironment("LOCALAPPDATA", saved != nullptr ? local.c_str() : nullptr);
}

}  // namespace

/*
 * Pins the Windows cache folder to LOCALAPPDATA: with it set, the firmware store lies in
 * tessel\firmware beneath it; with it cleared, the result is an empty path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/download/firmware_store.h"
#include "testing/test_platform.h"

namespace {

using namespace firmware;

namespace fs = std::filesystem;

TEST(UserCacheFolderTest, IsTheLocalApplicationDataFolder) {
    ScopedEnvironment local("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    EXPECT_EQ(FirmwareStoreFolder(UserCacheFolder()),
              fs::path("C:\\Users\\player\\AppData\\Local\\tessel\\firmware"));
    local.Set(nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path());
}

}  // namespace

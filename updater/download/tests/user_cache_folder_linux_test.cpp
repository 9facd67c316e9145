#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/test_platform.h"
#include "updater/download/firmware_store.h"

namespace {

namespace fs = std::filesystem;

TEST(UserCacheFolderTest, FollowsTheXdgCacheHome) {
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = cache != nullptr ? cache : "";
    SetEnvironment("HOME", "/home/player");
    SetEnvironment("XDG_CACHE_HOME", "/var/cache/player");
    EXPECT_EQ(FirmwareStoreFolder(UserCacheFolder()),
              fs::path("/var/cache/player/tessel/firmware"));
    SetEnvironment("XDG_CACHE_HOME", "relative/cache");  // ignored, as the base directories say
    EXPECT_EQ(UserCacheFolder(), fs::path("/home/player/.cache"));
    SetEnvironment("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path("/home/player/.cache"));
    SetEnvironment("HOME", nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path());
    SetEnvironment("HOME", home.c_str());
    SetEnvironment("XDG_CACHE_HOME", cache != nullptr ? savedCache.c_str() : nullptr);
}

}  // namespace

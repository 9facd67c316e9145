#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/download/firmware_store.h"
#include "testing/test_platform.h"

namespace {

using namespace firmware;

namespace fs = std::filesystem;

TEST(UserCacheFolderTest, FollowsTheXdgCacheHome) {
    ScopedEnvironment home("HOME", "/home/player");
    ScopedEnvironment cache("XDG_CACHE_HOME", "/var/cache/player");
    EXPECT_EQ(FirmwareStoreFolder(UserCacheFolder()),
              fs::path("/var/cache/player/tessel/firmware"));
    cache.Set("relative/cache");  // ignored, as the base directories say
    EXPECT_EQ(UserCacheFolder(), fs::path("/home/player/.cache"));
    cache.Set(nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path("/home/player/.cache"));
    home.Set(nullptr);
    EXPECT_EQ(UserCacheFolder(), fs::path());
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_platform.h"
#include "updater/app/working_folder.h"

namespace {

using namespace updater;

namespace fs = std::filesystem;

TEST(WorkingFolderTest, IsInTheLocalApplicationDataFolder) {
    ScopedEnvironment local("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path("C:\\Users\\player\\AppData\\Local\\tessel"));
    local.Set(nullptr);
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path());
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_platform.h"
#include "testing/work_folder.h"
#include "updater/app/working_folder.h"

namespace {

using namespace updater;

namespace fs = std::filesystem;

TEST(WorkingFolderTest, FollowsTheXdgStateHome) {
    ScopedEnvironment home("HOME", "/home/player");
    ScopedEnvironment state("XDG_STATE_HOME", "/var/state/player");
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path("/var/state/player/tessel"));
    state.Set("relative/state");  // ignored, as the base directories say
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path("/home/player/.local/state/tessel"));
    state.Set(nullptr);
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path("/home/player/.local/state/tessel"));
    // XDG_STATE_HOME is already unset here, so neither source is left and the path is empty.
    home.Set(nullptr);
    EXPECT_EQ(UpdaterWorkingFolder(), fs::path());
}

TEST(WorkingFolderTest, MadeAndEnteredOrTheReasonWhyNot) {
    const WorkFolder start;
    WriteText(start.path() / "file", "");
    EXPECT_EQ(EnterWorkingFolder({}), "The system names no folder for updater's files.");
    // A regular file stands where a parent folder is needed, so the folder can't be created.
    const std::optional<std::string> refused = EnterWorkingFolder(start.path() / "file" / "tessel");
    ASSERT_TRUE(refused.has_value());
    // Only the start is compared, since the system's own error text follows it.
    EXPECT_EQ(refused->rfind("Can't use the folder " + (start.path() / "file/tessel").string(), 0),
              0u)
        << *refused;
    // A refused entry leaves the current folder as it was.
    EXPECT_EQ(fs::current_path(), start.path());

    EXPECT_EQ(EnterWorkingFolder(start.path() / "state" / "tessel"), std::nullopt);
    EXPECT_EQ(fs::current_path(), start.path() / "state" / "tessel");
}

}  // namespace

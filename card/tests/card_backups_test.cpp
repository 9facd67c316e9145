#include "card/card_backups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "card/save_file.h"
#include "card/tests/result_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace card;

TEST(CardBackupsTest, NamedByTimeStoredAsVmuAndTheNewestTwentyKept) {
    const fs::path folder =
        fs::temp_directory_path() / ("savelink_backups_" + std::to_string(getpid())) / "backups";
    fs::remove_all(folder.parent_path());
    std::vector<std::uint8_t> card(kCardBytes);
    for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<std::uint8_t>(i * 5);

    // 23 backups, two of them in one second; a file of the user's that is no backup stays.
    const auto start = std::chrono::system_clock::now();
    std::vector<fs::path> stored;
    for (int i = 0; i < 23; ++i) {
        const auto taken = start + std::chrono::seconds(i == 1 ? 0 : i);
        const job::Result<fs::path> backup =
            StoreBackup(folder, std::span<const std::uint8_t, kCardBytes>(card), taken);
        ASSERT_TRUE(backup) << card_test::Why(backup);
        stored.push_back(*backup);
    }
    EXPECT_EQ(stored[1].filename().string(),
              stored[0].stem().string() + "_2.vmu");  // the same second
    EXPECT_EQ(*ReadCardImage(stored[0]), card);       // a .vmu file in its own order
    std::ofstream(folder / "notes.txt") << "mine\n";

    PruneBackups(folder);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
    std::sort(left.begin(), left.end());
    std::vector<fs::path> expected(stored.end() - kBackupsKept, stored.end());
    expected.push_back(folder / "notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    fs::remove_all(folder.parent_path());
}

// Names that look like backups but do not parse are passed over, never pruned, and never end
// the prune.
TEST(CardBackupsTest, OddNamesInTheFolderArePassedOver) {
    const fs::path folder =
        fs::temp_directory_path() / ("savelink_odd_backups_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* odd[] = {
        "2020-01-01_00-00-00_99999999999999999999999.vmu",  // beyond any number's range
        "2020-01-01_00-00-00_4294967296.vmu",               // one beyond 32 bits
        "2020-01-01_00-00-00_.vmu",                         // a separator without a number
    };
    for (const char* name : odd) std::ofstream(folder / name) << "mine\n";
    std::ofstream(folder / "2020-01-01_00-00-00.vmu") << "old\n";
    std::ofstream(folder / "2020-01-01_00-00-01.vmu") << "new\n";

    PruneBackups(folder, 1);
    for (const char* name : odd) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "2020-01-01_00-00-00.vmu"));
    EXPECT_TRUE(fs::exists(folder / "2020-01-01_00-00-01.vmu"));
    fs::remove_all(folder);
}

}  // namespace

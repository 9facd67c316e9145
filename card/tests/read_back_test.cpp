// A load's read back compared with the file over the whole card: a card that reads back
// different in one byte only is a difference, named by the block that byte is in, wherever the
// byte is (the card's first, either side of a block's edge, the card's very last).
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card/card_jobs.h"
#include "card/tests/model_channel.h"
#include "card/tests/result_text.h"
#include "testing/card_builder.h"
#include "testing/no_pauses.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using card_test::ModelChannel;

// Loads `file` onto the converter's card `cardFile` (no backup); once the write is done, as the
// read back begins, `changeCard` alters the card the converter holds.
CardLoadResult LoadWithReadBackChanged(ModelChannel& channel, const fs::path& file,
                                       const std::function<void()>& changeCard) {
    NoPauses clock;
    CardLoadHooks hooks;
    hooks.acceptProblems = [](const CardFileCheck&) { return true; };
    hooks.connect = [&channel]() -> hid::ReportChannel* { return &channel; };
    hooks.confirm = [](const LoadConfirmation&) { return true; };
    job::Context context;
    context.progress = [&changeCard](const job::Progress& progress) {
        if (progress.stage == static_cast<int>(CardStage::ReadBack) && progress.done == 0) {
            changeCard();
        }
    };
    return LoadCardJob({file, false, {}, BackupPruning::AfterStoring}, hooks, context, clock);
}

TEST(ReadBackTest, OneByteDifferentAnywhereNamesItsBlock) {
    const struct {
        std::size_t byte;  // in transfer order
        unsigned block;
    } cases[] = {
        {0, 0},                        // the card's first byte
        {kBlockBytes - 1, 0},          // the last byte of a block
        {kBlockBytes, 1},              // the first of the next
        {128 * kBlockBytes - 1, 127},  // either side of the card's middle
        {128 * kBlockBytes, 128},
        {kCardBytes - 2, kCardBlocks - 1},  // the card's last but one
        {kCardBytes - 1, kCardBlocks - 1},  // the card's last: byte 131071, of block 255
    };
    WorkFolder folder;
    const std::vector<std::uint8_t> wanted = cardtest::CardBuilder()
                                                 .Add(cardtest::DataSave("ONE", 3, 2))
                                                 .Add(cardtest::DataSave("TWO", 3, 3))
                                                 .image(true);
    const fs::path file = folder.path() / "wanted.dcm";
    const fs::path cardFile = folder.path() / "card.img";
    WriteBytes(file, wanted);
    for (const auto& c : cases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte));
        WriteBytes(cardFile, std::vector<std::uint8_t>(kCardBytes, 0));
        ModelChannel channel;
        ASSERT_TRUE(channel.Set("card", cardFile.string()));
        const CardLoadResult result = LoadWithReadBackChanged(channel, file, [&] {
            std::vector<std::uint8_t> card = ReadBytes(cardFile);
            card[c.byte] ^= 0x01;
            WriteBytes(cardFile, card);
            ASSERT_TRUE(channel.Set("card", cardFile.string()));
        });
        EXPECT_EQ(result.step, LoadStep::ReadBack);
        ASSERT_FALSE(result.loaded);
        EXPECT_EQ(result.loaded.error().kind(), job::ErrorKind::Differs);
        EXPECT_NE(result.loaded.error().Describe().find("reading the card back: Block " +
                                                        std::to_string(c.block) +
                                                        " of the card differs from the file."),
                  std::string::npos)
            << result.loaded.error().Describe();
    }
}

// The same load with the card left as written reads back equal: the changes above are all
// that makes those loads differ.
TEST(ReadBackTest, UnchangedReadBackIsEqual) {
    WorkFolder folder;
    const std::vector<std::uint8_t> wanted =
        cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true);
    const fs::path file = folder.path() / "wanted.dcm";
    const fs::path cardFile = folder.path() / "card.img";
    WriteBytes(file, wanted);
    WriteBytes(cardFile, std::vector<std::uint8_t>(kCardBytes, 0));
    ModelChannel channel;
    ASSERT_TRUE(channel.Set("card", cardFile.string()));
    const CardLoadResult result = LoadWithReadBackChanged(channel, file, [] {});
    EXPECT_TRUE(result.loaded) << card_test::Why(result.loaded);
    EXPECT_EQ(result.step, LoadStep::Done);
    EXPECT_EQ(ReadBytes(cardFile), wanted);
}

}  // namespace

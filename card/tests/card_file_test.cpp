// Card files and single-save files on disk: read whole, replaced only when complete.
#include "card/card_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "card/tests/result_text.h"
#include "testing/card_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using card_test::Why;

// Gives each test a folder of its own under the system's temporary folder, made before the test
// and removed with all it holds afterwards. The process id in its name keeps test processes that
// run side by side apart; tests of one process reuse the same name, which works because the
// earlier test's folder is gone by then.
class CardFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("card_file_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts the bytes in a file of the test folder, replacing what an earlier call left under that
    // name, and returns its full path. The stream is a temporary that closes at the end of its
    // statement, so the bytes are on disk before a caller opens the path.
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir_ / name;
    }

    // A file that cannot be opened reads as no bytes at all, so a comparison with expected content
    // fails rather than throws.
    static std::vector<std::uint8_t> Read(const fs::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

cardtest::CardBuilder OneSave() {
    cardtest::CardBuilder card;
    cardtest::SavePlan plan;
    plan.name = "ONE";
    plan.blocks = 2;
    card.Add(plan);
    return card;
}

TEST_F(CardFileTest, CardFilesAreReadInTheOrderTheirNameCallsFor) {
    const cardtest::CardBuilder card = OneSave();
    const struct {
        const char* name;
        bool reversed;
        bool passes;
    } cases[] = {
        {"card.vmu", false, true}, {"card.BIN", false, true}, {"card.dcm", true, true},
        {"card.img", true, true},   // any other name: as the converter sends it
        {"wrong.vmu", true, true},  // read in its own order, with a warning
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder's byte order follows the row, not the name: wrong.vmu holds a reversed image
        // under a name whose other row is in flash order.
        const job::Result<vmufs::Card> loaded = LoadCardFile(Write(c.name, card.image(c.reversed)));
        ASSERT_TRUE(loaded) << Why(loaded);
        EXPECT_EQ(loaded->Passes(), c.passes);
        // The order reported is that of the content, so wrong.vmu must come back as Reversed.
        EXPECT_EQ(loaded->order(),
                  c.reversed ? vmufs::ByteOrder::Reversed : vmufs::ByteOrder::Flash);
    }
    // One byte beyond a full image, 131,073 in all, is enough for a refusal.
    std::vector<std::uint8_t> longer = card.image();
    longer.push_back(0);
    EXPECT_EQ(
        Why(LoadCardFile(Write("long.vmu", longer))),
        (dir_ / "long.vmu").string() + " is not a card image: it holds more than 131,072 bytes");
    EXPECT_EQ(Why(LoadCardFile(dir_ / "missing.vmu")),
              "cannot open " + (dir_ / "missing.vmu").string() + ": No such file or directory");
}

TEST_F(CardFileTest, AFailedReplaceLeavesTheEarlierFileAndNoPartialFile) {
    const fs::path file = Write("card.dcm", {1, 2, 3});
    const job::Result<job::Done> replaced = ReplaceFile(file, std::vector<std::uint8_t>(1000, 7));
    ASSERT_TRUE(replaced) << Why(replaced);
    EXPECT_EQ(Read(file), std::vector<std::uint8_t>(1000, 7));
    // The new bytes are gathered under the target's name with .partial added, which must be gone
    // once the replacement is done.
    EXPECT_FALSE(fs::exists(dir_ / "card.dcm.partial"));

    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(dir_ / "taken.dcm" / "inside");
    EXPECT_EQ(Why(ReplaceFile(dir_ / "taken.dcm", std::vector<std::uint8_t>(10, 1))),
              "creating " + (dir_ / "taken.dcm").string() + ": it is a folder");
    // The folder's content must survive the refused replacement too.
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.dcm" / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / "taken.dcm.partial"));
    // A missing parent folder is an error; it is not created on the way.
    EXPECT_FALSE(ReplaceFile(dir_ / "no-folder" / "x.dcm", std::vector<std::uint8_t>(10, 1)));
}

TEST_F(CardFileTest, SaveFilesWithTheirVmiInEitherCase) {
    const cardtest::CardBuilder card = OneSave();
    // Stands in as the creation time of a save that brings none, so a result equal to it shows
    // that no .vmi was used.
    const vmufs::DateTime now{2025, 5, 6, 7, 8, 9};
    Write("UPPER.VMS", card.saveBytes("ONE"));
    Write("UPPER.VMI", card.vmi("ONE", "UPPER"));
    const job::Result<vmufs::SaveData> upper = ReadSaveFile(dir_ / "UPPER.VMS", now);
    ASSERT_TRUE(upper) << Why(upper);
    EXPECT_EQ(upper->name[0], 'O');  // named by its .vmi
    EXPECT_NE(vmufs::DecodeBcdTime(upper->created), now);

    Write("alone.vms", card.saveBytes("ONE"));
    const job::Result<vmufs::SaveData> alone = ReadSaveFile(dir_ / "alone.vms", now);
    ASSERT_TRUE(alone) << Why(alone);
    EXPECT_EQ(alone->name[0], 'a');  // named after its file
    EXPECT_EQ(vmufs::DecodeBcdTime(alone->created), now);

    Write("one.dci", card.dci("ONE"));
    EXPECT_TRUE(ReadSaveFile(dir_ / "one.dci", now));
    // No one.sav exists, yet the error is about the extension: the name is judged before the file
    // is opened.
    EXPECT_EQ(Why(ReadSaveFile(dir_ / "one.sav", now)),
              (dir_ / "one.sav").string() + " is not a .dci or .vms file");
    // 32 + 201 * 512 is 102,944 bytes, all zero; the refusal must name the size, not the content.
    Write("huge.dci", std::vector<std::uint8_t>(32 + 201 * 512));
    EXPECT_EQ(Why(ReadSaveFile(dir_ / "huge.dci", now)),
              (dir_ / "huge.dci").string() + " is larger than any save");
}

// A save file is listed as a card that holds it alone, found as a card's check finds it; a card
// file as a card file; anything else with the reason it is neither.
TEST_F(CardFileTest, SaveFilesAreListedAsACardOfTheirOwn) {
    const cardtest::CardBuilder card = OneSave();
    const vmufs::DateTime now{2025, 5, 6, 7, 8, 9};
    Write("one.dci", card.dci("ONE"));
    Write("PAIR.VMS", card.saveBytes("ONE"));
    Write("PAIR.VMI", card.vmi("ONE", "PAIR"));
    // Either half of the pair may be named: PAIR.VMI has to lead to the save bytes in PAIR.VMS.
    for (const char* file : {"one.dci", "PAIR.VMS", "PAIR.VMI"}) {
        SCOPED_TRACE(file);
        const job::Result<vmufs::Card> listed = LoadListedFile(dir_ / file, now);
        ASSERT_TRUE(listed) << Why(listed);
        EXPECT_TRUE(listed->formatted());
        EXPECT_TRUE(listed->problems().empty());
        ASSERT_EQ(listed->saves().size(), 1u);
        EXPECT_EQ(listed->saves()[0].name, "ONE");
        EXPECT_TRUE(listed->SaveBytes(listed->saves()[0]) == card.saveBytes("ONE"));
    }

    const fs::path cardFile = Write("card.vmu", card.image());
    const job::Result<vmufs::Card> listed = LoadListedFile(cardFile, now);
    ASSERT_TRUE(listed) << Why(listed);
    // Both cards are compared in flash order, so the whole image counts, not just the list of
    // saves.
    EXPECT_TRUE(listed->Image(vmufs::ByteOrder::Flash) ==
                LoadCardFile(cardFile)->Image(vmufs::ByteOrder::Flash));

    Write("broken.dci", {1, 2, 3});
    EXPECT_FALSE(LoadListedFile(dir_ / "broken.dci", now));
    // The .vmi is asked for but the error names lone.vms, since the save's bytes are in the .vms
    // beside it.
    EXPECT_EQ(Why(LoadListedFile(dir_ / "lone.vmi", now)),
              "cannot open " + (dir_ / "lone.vms").string() + ": No such file or directory");
}

}  // namespace

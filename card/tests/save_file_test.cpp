#include "card/save_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "card/staged_file.h"
#include "card/tests/model_channel.h"
#include "card/tests/save_file_fixture.h"

namespace {

using namespace save_file_test;

TEST(FileOrderTest, OrderByExtension) {
    const std::vector<std::uint8_t> transfer = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Reversed(transfer), (std::vector<std::uint8_t>{3, 2, 1, 0, 7, 6, 5, 4}));
    EXPECT_EQ(Reversed(Reversed(transfer)), transfer);

    struct Case {
        const char* name;
        const char* saved;  // after the naming rule
        FileOrder order;
    };
    const Case cases[] = {
        {"card.vmu", "card.vmu", FileOrder::WordReversed},
        {"card.VMU", "card.VMU", FileOrder::WordReversed},
        {"card.Bin", "card.Bin", FileOrder::WordReversed},
        {"card.dcm", "card.dcm", FileOrder::AsTransferred},
        {"card.DCM", "card.DCM", FileOrder::AsTransferred},
        {"card.sav", "card.sav", FileOrder::AsTransferred},
        {"card", "card.vmu", FileOrder::WordReversed},
        {"saves.old/card", "saves.old/card.vmu", FileOrder::WordReversed},  // the name decides
        {"card.bin.dcm", "card.bin.dcm", FileOrder::AsTransferred},         // the last dot decides
    };
    for (const Case& c : cases) {
        const fs::path saved = SaveFilePath(c.name);
        EXPECT_EQ(saved, fs::path(c.saved)) << c.name;
        EXPECT_EQ(FileOrderOf(saved), c.order) << c.name;
    }
}

TEST_F(SaveFileTest, RoundTripDcmThroughTheCardToVmu) {
    std::vector<std::uint8_t> card(kCardBytes);
    std::mt19937 random(3);
    std::ranges::generate(card, [&] { return static_cast<std::uint8_t>(random()); });
    Save(card, dir_ / "first.dcm");
    const auto dcm = ReadBytes(dir_ / "first.dcm");
    EXPECT_EQ(dcm, card);

    // Load the .dcm onto a converter's card, read it back into a .vmu.
    const job::Result<CardImage> loaded = ReadCardImage(dir_ / "first.dcm");
    ASSERT_TRUE(loaded && CheckWholeCard(*loaded));
    card_test::ModelChannel channel;
    ASSERT_EQ(CardWriter().WriteCard(channel, std::span<const std::uint8_t, kCardBytes>(*loaded),
                                     [](unsigned) {}),
              TransferOutcome::Finished);
    Save(channel.model.card(), dir_ / "second");
    const auto vmu = ReadBytes(dir_ / "second.vmu");
    ASSERT_EQ(vmu.size(), kCardBytes);
    EXPECT_EQ(vmu, Reversed(dcm));
    // Either file puts the same bytes on the card.
    EXPECT_EQ(*ReadCardImage(dir_ / "second.vmu"), *loaded);
}

TEST_F(SaveFileTest, OnlyACompleteReadReplacesTheChosenFile) {
    const fs::path target = dir_ / "card.dcm";
    WriteBytes(target, {1, 2, 3});
    {
        auto file = SaveFile::Create(target);
        ASSERT_TRUE(file) << Why(file);
        ASSERT_TRUE((*file)->Append(std::vector<std::uint8_t>(60, 9)));
        (*file)->Close();  // the read failed
        EXPECT_EQ((*file)->partialPath(), dir_ / "card.partial.dcm");
    }
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadBytes(dir_ / "card.partial.dcm"), std::vector<std::uint8_t>(60, 9));

    auto file = SaveFile::Create(target);
    ASSERT_TRUE(file) << Why(file);
    ASSERT_TRUE((*file)->Append(std::vector<std::uint8_t>(32, 7)));
    ASSERT_TRUE((*file)->Commit());
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>(32, 7));
    // Only the chosen file and the data kept from the failed read are there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    const auto missing = SaveFile::Create(dir_ / "missing-folder" / "card.vmu");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), job::ErrorKind::File);
}

// The data of a failed read is kept under a name whose extension gives the order it was
// written in, so that loading it (once complete) puts the card back as it was read.
TEST_F(SaveFileTest, KeptDataOfAFailedReadLoadsInItsOwnOrder) {
    std::vector<std::uint8_t> card(kCardBytes);
    std::iota(card.begin(), card.end(), 0);
    for (const char* name : {"card.vmu", "card.dcm"}) {
        SCOPED_TRACE(name);
        const fs::path target = dir_ / name;
        auto file = SaveFile::Create(target);
        ASSERT_TRUE(file) << Why(file);
        ASSERT_TRUE((*file)->Append(card));
        (*file)->Close();  // read to the end, but not put in place
        const fs::path kept = (*file)->partialPath();
        EXPECT_EQ(ExtensionOf(kept), ExtensionOf(target));
        EXPECT_EQ(*ReadCardImage(kept), card);
    }
}

// A read that fails never wipes what an earlier failed read kept.
TEST_F(SaveFileTest, EachFailedReadKeepsItsDataApart) {
    const fs::path target = dir_ / "card.vmu";
    for (std::uint8_t fill = 1; fill <= 3; ++fill) {
        auto file = SaveFile::Create(target);
        ASSERT_TRUE(file) << Why(file);
        ASSERT_TRUE((*file)->Append(std::vector<std::uint8_t>(60, fill)));
        (*file)->Close();
    }
    EXPECT_EQ(ReadBytes(dir_ / "card.partial.vmu"), std::vector<std::uint8_t>(60, 1));
    EXPECT_EQ(ReadBytes(dir_ / "card.partial-2.vmu"), std::vector<std::uint8_t>(60, 2));
    EXPECT_EQ(ReadBytes(dir_ / "card.partial-3.vmu"), std::vector<std::uint8_t>(60, 3));
    EXPECT_FALSE(fs::exists(target));
}

// Two saves to one name at once (the window and the command line): each writes a file of its
// own, and the chosen file ends up as one of them, whole.
TEST_F(SaveFileTest, TwoSavesToOneNameDoNotMix) {
    const fs::path target = dir_ / "card.dcm";
    auto first = SaveFile::Create(target);
    auto second = SaveFile::Create(target);
    ASSERT_TRUE(first && second);
    for (std::size_t at = 0; at < kCardBytes; at += 64) {
        ASSERT_TRUE((*first)->Append(std::vector<std::uint8_t>(64, 1)));
        ASSERT_TRUE((*second)->Append(std::vector<std::uint8_t>(64, 2)));
    }
    ASSERT_TRUE((*first)->Commit());
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>(kCardBytes, 1));
    ASSERT_TRUE((*second)->Commit());
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>(kCardBytes, 2));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A file that could not be replaced is refused before the read starts, not at its end.
TEST_F(SaveFileTest, TargetsThatCannotBeReplacedAreRefusedAtOnce) {
    const fs::path readOnly = dir_ / "read-only.dcm";
    WriteBytes(readOnly, {1, 2});
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    const auto refused = SaveFile::Create(readOnly);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Describe(), "creating " + readOnly.string() + ": it is read-only");
    EXPECT_EQ(ReadBytes(readOnly), (std::vector<std::uint8_t>{1, 2}));
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);  // to remove it

    fs::create_directory(dir_ / "folder.vmu");
    EXPECT_FALSE(SaveFile::Create(dir_ / "folder.vmu"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(SaveFileTest, LoadingReadsOneCardAndRefusesShortFiles) {
    std::vector<std::uint8_t> bytes(kCardBytes + 100);
    std::iota(bytes.begin(), bytes.end(), 0);
    WriteBytes(dir_ / "long.bin", bytes);
    const job::Result<CardImage> longer = ReadCardImage(dir_ / "long.bin");
    ASSERT_TRUE(longer && CheckWholeCard(*longer));
    bytes.resize(kCardBytes);
    EXPECT_EQ(*longer, Reversed(bytes));

    bytes.resize(kCardBytes - 1);
    WriteBytes(dir_ / "short.dcm", bytes);
    const job::Result<CardImage> shorter = ReadCardImage(dir_ / "short.dcm");
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->size(), kCardBytes - 1);  // nothing read past the file's end
    EXPECT_FALSE(CheckWholeCard(*shorter));
    const job::Result<CardImage> none = ReadCardImage(dir_ / "none.dcm");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().what(), "No such file or directory");
}

// The staged file is created exclusively: a file or a link already at its name is never written
// through, whatever the link points to; the next name is taken instead. The name's random part
// is fixed here, so the name can be taken beforehand.
TEST_F(SaveFileTest, StagedFileNeverWritesThroughANameAlreadyTaken) {
    const fs::path target = dir_ / "card.vmu";
    constexpr unsigned kSeed = 7;
    const fs::path first = [&] {
        const auto probe = StagedFile::Open(target, std::mt19937(kSeed));
        return probe ? fs::directory_iterator(dir_)->path() : fs::path();
    }();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(fs::exists(fs::symlink_status(first)));

    const std::vector<std::uint8_t> mine = {'m', 'i', 'n', 'e'};
    const std::vector<std::uint8_t> card = {1, 2, 3};
    const fs::path linked = dir_ / "linked";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        WriteBytes(linked, mine);
        if (link) {
            std::error_code failure;
            fs::create_symlink(linked, first, failure);
            if (failure) GTEST_SKIP() << "no symbolic links here: " << failure.message();
        } else {
            WriteBytes(first, mine);
        }
        const auto staged = StagedFile::Open(target, std::mt19937(kSeed));
        ASSERT_TRUE(staged) << Why(staged);
        ASSERT_TRUE((*staged)->Write(card));
        ASSERT_TRUE((*staged)->Replace());
        EXPECT_EQ(ReadBytes(target), card);
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(first)), link);
        EXPECT_EQ(ReadBytes(first), mine);  // a link's: what it points to
        fs::remove(first);
        fs::remove(target);
    }
}

}  // namespace

/*
 * Checks how a card image goes to a file and comes back: the byte order a file name selects, what
 * a finished, failed or refused save leaves on disk, and which file sizes load. The fixture gives
 * a test its own temporary folder and a Save helper that names, creates, appends and commits as
 * one sequence. The round trip joins both directions through a modelled card, so a wrong order on
 * either side shows up as differing bytes. The other tests drive SaveFile and LoadCardImage
 * directly.
 */
#include "savelink/save_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "savelink/tests/model_channel.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read back at once.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Works on its own copy, since Reorder changes the bytes in place.
std::vector<std::uint8_t> Reversed(std::vector<std::uint8_t> bytes) {
    Reorder(FileOrder::WordReversed, bytes);
    return bytes;
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("savelink_file_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Saves `card` as a card read does, one payload at a time.
    void Save(const std::vector<std::uint8_t>& card, const fs::path& chosen) {
        const fs::path target = SaveFilePath(chosen);
        // The order comes from the target, not from the chosen name, which may have no extension
        // until SaveFilePath adds one.
        auto file = SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value()));
        ASSERT_NE(file, nullptr);
        for (std::size_t at = 0; at < card.size();) {
            // Eight payloads of 60 bytes reach offset 480, and one of 32 ends the block at 512.
            // The card must be whole blocks long, or the last subspan would run past its end.
            const std::size_t length = (at % kBlockBytes) == 480 ? 32 : 60;
            ASSERT_TRUE(file->append(std::span(card).subspan(at, length)));
            at += length;
        }
        ASSERT_TRUE(file->commit());
    }

    fs::path dir_;
};

TEST(FileOrderTest, OrderByExtension) {
    // Two words of four bytes: 0 1 2 3 becomes 3 2 1 0. Reversing twice gives the input back, so
    // one function serves saving and loading.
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
        EXPECT_EQ(FileOrderFor(ExtensionOf(saved).value()), c.order) << c.name;
    }
}

TEST_F(SaveFileTest, RoundTripDcmThroughTheCardToVmu) {
    std::vector<std::uint8_t> card(kCardBytes);
    // The fixed seed gives the same card in each run.
    std::mt19937 random(3);
    std::ranges::generate(card, [&] { return static_cast<std::uint8_t>(random()); });
    Save(card, dir_ / "first.dcm");
    const auto dcm = ReadAll(dir_ / "first.dcm");
    EXPECT_EQ(dcm, card);

    // Load the .dcm onto a converter's card, read it back into a .vmu.
    const LoadedCard loaded = LoadCardImage(dir_ / "first.dcm");
    // Must hold before the write below, whose fixed-size span needs an image of exactly
    // kCardBytes.
    ASSERT_EQ(loaded.status, LoadedCard::Status::Loaded);
    savelink::test::ModelChannel channel;
    ASSERT_EQ(
        CardWriter().writeCard(channel, std::span<const std::uint8_t, kCardBytes>(loaded.image),
                               [](unsigned) {}),
        TransferOutcome::Finished);
    // With no extension the name becomes second.vmu, so this save takes the word-reversed path.
    Save(channel.model.card(), dir_ / "second");
    const auto vmu = ReadAll(dir_ / "second.vmu");
    ASSERT_EQ(vmu.size(), kCardBytes);
    EXPECT_EQ(vmu, Reversed(dcm));
    // Either file puts the same bytes on the card.
    EXPECT_EQ(LoadCardImage(dir_ / "second.vmu").image, loaded.image);
}

TEST_F(SaveFileTest, OnlyACompleteReadReplacesTheChosenFile) {
    const fs::path target = dir_ / "card.dcm";
    WriteAll(target, {1, 2, 3});
    {
        auto file = SaveFile::Create(target, FileOrder::AsTransferred);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->append(std::vector<std::uint8_t>(60, 9)));
        // Closed without a commit: the target keeps its three old bytes, and the 60 received stay
        // in the partial file even after the object is gone.
        file->close();  // the read failed
        EXPECT_EQ(file->partialPath(), dir_ / "card.dcm.partial");
    }
    EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadAll(dir_ / "card.dcm.partial"), std::vector<std::uint8_t>(60, 9));

    // The partial file of the failed read is still there; the new save must hold its own 32 bytes
    // only.
    auto file = SaveFile::Create(target, FileOrder::AsTransferred);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->append(std::vector<std::uint8_t>(32, 7)));
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(ReadAll(target), std::vector<std::uint8_t>(32, 7));
    EXPECT_FALSE(fs::exists(dir_ / "card.dcm.partial"));

    EXPECT_EQ(SaveFile::Create(dir_ / "missing-folder" / "card.vmu", FileOrder::WordReversed),
              nullptr);
}

TEST_F(SaveFileTest, FullDiskFailsTheAppendThatDidNotFit) {
    auto file = SaveFile::Create(dir_ / "card.vmu", FileOrder::WordReversed);
    ASSERT_NE(file, nullptr);
    // A file size limit stands in for a full disk: the write that crosses it fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; ignored, it lets the write return an error instead.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The first 60
    // bytes fit under 100; the second append would reach 120.
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool first = file->append(std::vector<std::uint8_t>(60, 1));
    const bool second = file->append(std::vector<std::uint8_t>(60, 2));
    // Limit and handler are put back before the checks, because they hold for the whole process,
    // including a test log written to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(file->error().empty());
}

TEST_F(SaveFileTest, LoadingReadsOneCardAndRefusesShortFiles) {
    // The 100 bytes past one card must be ignored, and the .bin name has the rest word-reversed on
    // loading.
    std::vector<std::uint8_t> bytes(kCardBytes + 100);
    std::iota(bytes.begin(), bytes.end(), 0);
    WriteAll(dir_ / "long.bin", bytes);
    const LoadedCard longer = LoadCardImage(dir_ / "long.bin");
    ASSERT_EQ(longer.status, LoadedCard::Status::Loaded);
    bytes.resize(kCardBytes);
    EXPECT_EQ(longer.image, Reversed(bytes));

    // One byte less than a card is already too short.
    bytes.resize(kCardBytes - 1);
    WriteAll(dir_ / "short.dcm", bytes);
    EXPECT_EQ(LoadCardImage(dir_ / "short.dcm").status, LoadedCard::Status::TooShort);
    EXPECT_EQ(LoadCardImage(dir_ / "none.dcm").status, LoadedCard::Status::CannotOpen);
}

}  // namespace

// Firmware taken from this computer: the checks of the information line, and an information file
// the user chose with the firmware beside it. Every refusal names its reason, and nothing outside
// the chosen folder is ever read.
#include "firmware/download/local_firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testing/hex_builder.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;

namespace {

using namespace firmware;

TEST(InfoLineCheckTest, NeedsAChecksumAndAFirmwareAndNoControlCharacters) {
    struct Case {
        std::string line;
        const char* problem;  // empty: accepted
        const char* version;
        std::uint32_t checksum;
        const char* firmware;
    };
    const Case cases[] = {
        {"V1.05,0x3A7C,fw_105.hex\r\n", "", "V1.05", 0x3A7C, "fw_105.hex"},
        // The version is not needed; the order of the fields does not matter.
        {"0xBEEF,x.HEX", "", "", 0xBEEF, "x.HEX"},
        {"V1,x.hex\n", "names no checksum", "", 0, ""},
        {"V1,0x1234\n", "names no firmware", "", 0, ""},
        // An escape sequence or a NUL could change what a terminal, a log or a box shows.
        {"V1,0x1234,fw\x1b[2J.hex\n", "control characters", "", 0, ""},
        {std::string("V1\0,0x1234,fw.hex", 17), "control characters", "", 0, ""},
        {"V1,0x1234,fw.hex\r\r\n", "control characters", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FirmwareInfo info;
        const std::optional<std::string> problem = CheckInfoLine(c.line, info);
        if (*c.problem == '\0') {
            ASSERT_FALSE(problem) << *problem;
            EXPECT_EQ(info.line, c.line);
            EXPECT_EQ(info.version, c.version);
            EXPECT_EQ(info.checksum, c.checksum);
            EXPECT_EQ(info.firmwareName, c.firmware);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

class ChosenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(chosen_);
        fs::create_directories(chosen_ / "sub");
        // Firmware that would be accepted, wherever it lies: a refusal is then never for want
        // of a good file.
        for (const fs::path& file :
             {chosen_ / "fw.hex", chosen_ / "sub" / "fw.hex", folder_.path() / "outside.hex"}) {
            Write(file, HexFileOf(PatternImage(1000)));
        }
    }
    static void Write(const fs::path& file, const std::string& text) {
        WriteBytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    WorkFolder folder_;
    const fs::path chosen_ = folder_.path() / "chosen";
};

TEST_F(ChosenFileTest, AnInformationFileWithItsFirmwareBesideIt) {
    Write(chosen_ / "info.txt", "V1.05,0x3A7C,fw.hex\r\n");
    const LocalFirmwareResult result = ReadInformationFile(chosen_ / "info.txt");
    ASSERT_TRUE(result.firmware) << result.problem;
    EXPECT_EQ(result.firmware->hexFile, chosen_ / "fw.hex");
    EXPECT_EQ(result.firmware->info.version, "V1.05");
    EXPECT_EQ(result.firmware->info.checksum, 0x3A7Cu);
    EXPECT_EQ(result.firmware->info.line, "V1.05,0x3A7C,fw.hex\r\n");
}

TEST_F(ChosenFileTest, RefusalsNameTheirReason) {
    if (const std::optional<std::string> why = NoSymbolicLinksOrFolderTimes()) GTEST_SKIP() << *why;
    struct Case {
        const char* name;
        std::string info;                              // the chosen file's text
        std::function<void(const fs::path&)> prepare;  // given the chosen folder
        const char* problem;
    };
    const fs::path outside = folder_.path() / "outside.hex";
    const Case cases[] = {
        {"parent folder", "V1,0x1234,../outside.hex\n", nullptr, "must lie beside"},
        {"absolute path", "V1,0x1234," + outside.string() + "\n", nullptr, "must lie beside"},
        // Only a name with ".hex" in it is a firmware field.
        {"system file", "V1,0x1234,/etc/passwd\n", nullptr, "names no firmware"},
        {"sub-folder", "V1,0x1234,sub/fw.hex\n", nullptr, "must lie beside"},
        {"backslash", "V1,0x1234,sub\\fw.hex\n", nullptr, "must lie beside"},
        {"drive", "V1,0x1234,C:fw.hex\n", nullptr, "must lie beside"},
        {"control characters", "V1,0x1234,fw.hex\x07\n", nullptr, "control characters"},
        {"no checksum", "V1,fw.hex\n", nullptr, "names no checksum"},
        // The expected checksum must never come from the image itself.
        {"bare HEX", HexFileOf(PatternImage(16)), nullptr, "is a firmware image"},
        {"empty", "", nullptr, "is empty"},
        {"missing firmware", "V1,0x1234,gone.hex\n", nullptr, "\"gone.hex\" is missing"},
        {"oversized firmware", "V1,0x1234,big.hex\n",
         [](const fs::path& dir) {
             Write(dir / "big.hex", HexFileOf(PatternImage(16)));
             fs::resize_file(dir / "big.hex", kMaxFirmwareFileBytes + 1);
         },
         "larger than 8 MiB"},
        {"firmware is a link out of the folder", "V1,0x1234,link.hex\n",
         [&outside](const fs::path& dir) { fs::create_symlink(outside, dir / "link.hex"); },
         "\"link.hex\" is not a plain file"},
        {"firmware is a folder", "V1,0x1234,sub.hex\n",
         [](const fs::path& dir) { fs::create_directory(dir / "sub.hex"); },
         "\"sub.hex\" is not a plain file"},
        {"broken firmware", "V1,0x1234,broken.hex\n",
         [](const fs::path& dir) { Write(dir / "broken.hex", ":0100000001FE\n:02000000AZ1100\n"); },
         "\"broken.hex\", line 2: a data byte is not a hexadecimal number"},
        {"firmware without data", "V1,0x1234,empty.hex\n",
         [](const fs::path& dir) { Write(dir / "empty.hex", ":00000001FF\n"); }, "holds no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare(chosen_);
        Write(chosen_ / "info.txt", c.info);
        const LocalFirmwareResult result = ReadInformationFile(chosen_ / "info.txt");
        EXPECT_FALSE(result.firmware);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    }
    // A folder chosen in place of a file would never end a read.
    const LocalFirmwareResult folder = ReadInformationFile(chosen_ / "sub");
    EXPECT_FALSE(folder.firmware);
    EXPECT_NE(folder.problem.find("not a plain file"), std::string::npos) << folder.problem;
}

}  // namespace

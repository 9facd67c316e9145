#include "updater/log/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    // Binary, so that the CR LF pairs reach the comparison unchanged on every platform.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tessel-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Log");
    }
    void TearDown() override {
        LogClose();
        fs::remove_all(dir_);
    }
    // 6 August 2020, 11:49:34 local time.
    static std::time_t SampleStart() {
        std::tm local{};
        local.tm_year = 120;
        local.tm_mon = 7;
        local.tm_mday = 6;
        local.tm_hour = 11;
        local.tm_min = 49;
        local.tm_sec = 34;
        local.tm_isdst = -1;
        return std::mktime(&local);
    }
    fs::path dir_;
};

TEST_F(LogTest, FileIsNamedByStartTimeAndStartsWithPre) {
    EXPECT_EQ(LogFilePath(dir_, SampleStart()), dir_ / "Log" / "2020-08-06-11-49-34.htm");

    LogOpen(dir_, SampleStart());
    LogWrite("<font color=#1E90FF>[syncPackNo][Success] 0001</font>\n");
    LogPrintf("[RunApRom] g_packno: %ld\n", 7L);
    LogClose();
    EXPECT_EQ(ReadAll(dir_ / "Log" / "2020-08-06-11-49-34.htm"),
              "<pre>\r\n<font color=#1E90FF>[syncPackNo][Success] 0001</font>\r\n"
              "[RunApRom] g_packno: 7\r\n");
}

TEST_F(LogTest, SecondRunInTheSameSecondEmptiesTheFile) {
    LogOpen(dir_, SampleStart());
    LogWrite("first run\n");
    LogClose();
    LogOpen(dir_, SampleStart());
    LogClose();
    EXPECT_EQ(ReadAll(LogFilePath(dir_, SampleStart())), "<pre>\r\n");
}

TEST_F(LogTest, WithoutLogFolderNothingIsCreatedAndWritingGoesOn) {
    fs::remove_all(dir_ / "Log");
    LogOpen(dir_, SampleStart());
    EXPECT_FALSE(LogIsOpen());
    LogWrite("still fine\n");
    EXPECT_FALSE(fs::exists(dir_ / "Log"));
}

TEST_F(LogTest, FlushPutsWrittenLinesOnDiskBeforeClose) {
    LogOpen(dir_, SampleStart());
    LogWrite("line\n");
    LogFlush();
    EXPECT_EQ(ReadAll(LogFilePath(dir_, SampleStart())), "<pre>\r\nline\r\n");
}

TEST_F(LogTest, OverlongLineIsCutToTheBufferAndStillEndsTheLine) {
    LogOpen(dir_, SampleStart());
    const std::string input(400, 'x');
    LogPrintf("<font color=#9F88FF>[updateAcode] line: %s=> This line is no data, skip</font>\n",
              input.c_str());
    LogWrite("next\n");
    LogClose();
    const std::string content = ReadAll(LogFilePath(dir_, SampleStart()));
    // 255 characters fit; the last of them becomes the line feed.
    const std::string prefix = "<font color=#9F88FF>[updateAcode] line: ";
    const std::string expectedLine = prefix + std::string(254 - prefix.size(), 'x') + "\r\n";
    EXPECT_EQ(content, "<pre>\r\n" + expectedLine + "next\r\n");
}

TEST(LogEscapeTest, OutsideTextCannotAddMarkup) {
    EXPECT_EQ(LogEscape(":10000000<script>&\"</script>"),
              ":10000000&lt;script&gt;&amp;&quot;&lt;/script&gt;");
    // CR and LF are not markup and pass through unchanged.
    EXPECT_EQ(LogEscape(":020000040000FA\r\n"), ":020000040000FA\r\n");
}

}  // namespace

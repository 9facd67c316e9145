#include "diagnostic_log/html_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"

namespace diagnostic_log {
namespace {

namespace fs = std::filesystem;
using job::LogKind;

// A plain line of its own.
job::LogEvent Note(std::string text) {
    return {{}, LogKind::Note, std::move(text)};
}

std::string ReadAll(const fs::path& path) {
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
        log_.Close();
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
    HtmlLog log_;
};

TEST_F(LogTest, FileIsNamedByStartTimeAndStartsWithPre) {
    EXPECT_EQ(FilePath(dir_, SampleStart()), dir_ / "Log" / "2020-08-06-11-49-34.htm");

    log_.Open(dir_, SampleStart());
    log_.Take({words::kSynchronise, LogKind::Success, "0001"});
    log_.Take({words::kApplicationStart, LogKind::Note, Format("g_packno: %ld", 7L)});
    log_.Close();
    EXPECT_EQ(ReadAll(dir_ / "Log" / "2020-08-06-11-49-34.htm"),
              "<pre>\r\n<font color=#1E90FF>[syncPackNo][Success] 0001</font>\r\n"
              "[RunApRom] g_packno: 7\r\n");
}

TEST_F(LogTest, SecondRunInTheSameSecondEmptiesTheFile) {
    log_.Open(dir_, SampleStart());
    log_.Take(Note("first run"));
    log_.Close();
    log_.Open(dir_, SampleStart());
    log_.Close();
    EXPECT_EQ(ReadAll(FilePath(dir_, SampleStart())), "<pre>\r\n");
}

// A log file named by its user keeps what earlier runs wrote.
TEST_F(LogTest, AppendedRunsFollowWhatTheFileHeld) {
    const fs::path file = dir_ / "runs.htm";
    std::ofstream(file, std::ios::binary) << "<pre>\r\nan earlier run\r\n";
    log_.Append(file);
    EXPECT_TRUE(log_.IsOpen());
    log_.Take(Note("this run"));
    log_.Close();
    EXPECT_EQ(ReadAll(file), "<pre>\r\nan earlier run\r\n<pre>\r\nthis run\r\n");

    log_.Append(dir_ / "no such folder" / "runs.htm");
    EXPECT_FALSE(log_.IsOpen());
}

TEST_F(LogTest, WithoutLogFolderNothingIsCreatedAndWritingGoesOn) {
    fs::remove_all(dir_ / "Log");
    log_.Open(dir_, SampleStart());
    EXPECT_FALSE(log_.IsOpen());
    log_.Take(Note("still fine"));
    EXPECT_FALSE(fs::exists(dir_ / "Log"));
}

TEST_F(LogTest, FlushPutsWrittenLinesOnDiskBeforeClose) {
    log_.Open(dir_, SampleStart());
    log_.Take(Note("line"));
    log_.Flush();
    EXPECT_EQ(ReadAll(FilePath(dir_, SampleStart())), "<pre>\r\nline\r\n");
}

TEST_F(LogTest, OverlongLineIsCutToTheBufferAndStillEndsTheLine) {
    log_.Open(dir_, SampleStart());
    const std::string input(400, 'x');
    log_.Take({words::kProgramming, LogKind::Skipped,
               "line: " + input + "=> This line is no data, skip"});
    log_.Take(Note("next"));
    log_.Close();
    const std::string content = ReadAll(FilePath(dir_, SampleStart()));
    // 255 characters fit; the last of them becomes the line feed.
    const std::string prefix = "<font color=#9F88FF>[updateAcode] line: ";
    const std::string expectedLine = prefix + std::string(254 - prefix.size(), 'x') + "\r\n";
    EXPECT_EQ(content, "<pre>\r\n" + expectedLine + "next\r\n");
}

// A job's worker and the window's thread write at once: every line lands whole.
TEST_F(LogTest, LinesFromTwoThreadsAreWrittenWhole) {
    log_.Open(dir_, SampleStart());
    const std::string a = "<font color=#2E8B57>[ReadDataAndCheckPackNo] pkNo: 0x0005(5)</font>\n";
    const std::string b = "<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:3</font>\n";
    constexpr int kLines = 2000;
    {
        std::jthread worker([&] {
            for (int i = 0; i < kLines; ++i) {
                log_.Take({words::kAnswerWait, LogKind::Trace, "pkNo: 0x0005(5)"});
            }
        });
        for (int i = 0; i < kLines; ++i) {
            log_.Take({words::kPaint, LogKind::Paint, "STATUS_OF_PNG:3"});
        }
    }
    log_.Close();
    std::istringstream lines(ReadAll(FilePath(dir_, SampleStart())));
    std::map<std::string, int> seen;
    for (std::string line; std::getline(lines, line);) ++seen[line + "\n"];
    EXPECT_EQ(seen.size(), 3u) << "no line is torn into another";
    EXPECT_EQ(seen["<pre>\r\n"], 1);
    EXPECT_EQ(seen[a.substr(0, a.size() - 1) + "\r\n"], kLines);
    EXPECT_EQ(seen[b.substr(0, b.size() - 1) + "\r\n"], kLines);
}

// Nothing is shared between two logs of one process.
TEST_F(LogTest, TwoLogsOfOneProcessKeepTheirOwnLines) {
    fs::create_directories(dir_ / "other" / "Log");
    HtmlLog other;
    log_.Open(dir_, SampleStart());
    other.Open(dir_ / "other", SampleStart());
    log_.Take(Note("mine"));
    other.Take(Note("theirs"));
    other.Close();
    log_.Close();
    EXPECT_EQ(ReadAll(FilePath(dir_, SampleStart())), "<pre>\r\nmine\r\n");
    EXPECT_EQ(ReadAll(FilePath(dir_ / "other", SampleStart())), "<pre>\r\ntheirs\r\n");
}

}  // namespace
}  // namespace diagnostic_log

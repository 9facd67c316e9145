// The parts of the programming sequence that need no converter: the packet sum, the Intel HEX
// reader, the report dumps, and the session's waits against a scripted boot loader whose pauses
// take no time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/isp/hex_image.h"
#include "firmware/isp/isp_session.h"
#include "firmware/isp/program_image.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "testing/scripted_boot_loader.h"
#include "testing/work_folder.h"

namespace firmware {
namespace {

constexpr char kSkip[] = "<font color=#9F88FF>[updateAcode] line: ";
constexpr char kSkipEnd[] = "=> This line is no data, skip</font>\n";

TEST(SumBytesTest, SumsUnsignedBytes) {
    std::vector<std::uint8_t> ones(64, 0xFF);
    const std::uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(SumBytes(ones.data(), 64), 16320u);  // the largest packet sum, 0x3FC0
    EXPECT_EQ(SumBytes(three, 3), 6u);
    EXPECT_EQ(SumBytes(three, 0), 0u);
    EXPECT_EQ(SumBytes(three, -1), 0u);
}

class HexReaderTest : public ::testing::Test {
protected:
    HexImage Read(const std::string& text) {
        folder_.Write("image.hex", text);
        return ReadHexImage("image.hex", log_.log());
    }
    WorkFolder folder_;
    LogCapture log_;
};

TEST_F(HexReaderTest, DataRecordsAreConcatenatedInFileOrderAndOtherLinesSkipped) {
    const std::string foreign = "<b>note</b> & more\n";
    const std::string text =
        ":020000040000FA\n"
        ":100100000102030405060708090A0B0C0D0E0F1067\n"  // address 0x0100
        ":03020000AABBCC00\n"  // short record after a gap; its wrong sum is not read
        "\n" +
        foreign +
        ":0400000512345678E3\r\n"
        ":02000000DDEE33\r\n"  // address going back; CR LF read as a line feed
        ":00000001FF";         // no line end on the last line
    const HexImage image = Read(text);
    ASSERT_EQ(image.status, HexImage::Status::Ok);
    const std::vector<std::uint8_t> expected = {1,  2,  3,  4,  5,  6,    7,    8,    9,    10,  11,
                                                12, 13, 14, 15, 16, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_EQ(image.bytes, expected);
    EXPECT_EQ(log_.Text(), std::string(kSkip) + ":020000040000FA\n" + kSkipEnd + kSkip + "\n" +
                               kSkipEnd + kSkip + "&lt;b>note&lt;/b> &amp; more\n" + kSkipEnd +
                               kSkip + ":0400000512345678E3\n" + kSkipEnd + kSkip + ":00000001FF" +
                               kSkipEnd);

    // Quiet: the same image, and nothing logged.
    const std::string logged = log_.Text();
    const HexImage quiet = ReadHexImage("image.hex", log_.log(), SkippedLines::Quiet);
    EXPECT_EQ(quiet.bytes, expected);
    EXPECT_EQ(log_.Text(), logged);
}

TEST_F(HexReaderTest, UnreadableFilesNameTheLineAtFault) {
    const std::string longest(kMaxHexLineLength - 1, 'x');  // with its line feed: 1,023
    struct Case {
        std::string text;
        std::size_t line;
        const char* error;
    };
    // Records of no bytes, 12 characters each, until the file is larger than any a converter's
    // image comes in.
    const std::size_t noBytesRecords = kMaxHexFileBytes / 12 + 1;
    std::string large;
    for (std::size_t i = 0; i < noBytesRecords; ++i) large += ":0000000000\n";
    const Case cases[] = {
        {":0100000000FF\n:0G00000000\n", 2, "the byte count is not a hexadecimal number"},
        {":02000000AZ1100\n", 1, "a data byte is not a hexadecimal number"},
        {":10000000AABB00\n", 1, "the byte count is longer than the line"},
        {longest + "\n" + longest + "xx\n", 2, "longer than 1023 characters"},
        // 262,144 bytes fit; the record that would add the 262,145th does not.
        {HexFileOf(PatternImage(kMaxImageSize + 1)), 16390, "the image grows beyond 262144 bytes"},
        {large, noBytesRecords, "the file goes on beyond 8 MiB"},
    };
    for (const Case& c : cases) {
        const HexImage image = Read(c.text);
        EXPECT_EQ(image.status, HexImage::Status::Unreadable) << c.error;
        EXPECT_EQ(image.line, c.line) << c.error;
        EXPECT_EQ(image.error, c.error);
    }
    const HexImage full = Read(HexFileOf(PatternImage(kMaxImageSize)) + longest + "\n");
    EXPECT_EQ(full.status, HexImage::Status::Ok);
    EXPECT_EQ(full.bytes, PatternImage(kMaxImageSize));
}

TEST_F(HexReaderTest, MissingFileCannotBeOpened) {
    EXPECT_EQ(ReadHexImage("absent.hex", log_.log()).status, HexImage::Status::CannotOpen);
}

TEST(ReportDumpTest, TwoLinesOf32BytesInGroupsOfFour) {
    ScriptedBootLoader bootLoader;
    NoPauses clock;
    LogCapture log;
    IspSession session(bootLoader, clock, log.log());
    IspReport answer{};
    answer[1] = 0xAB;
    answer[64] = 0xCD;
    bootLoader.answers.push_back(answer);
    ASSERT_TRUE(session.SendCmdAndRead(CMD_GET_VERSION));
    for (std::size_t i = 0; i < kIspReportSize; ++i) {
        session.out()[i] = static_cast<std::uint8_t>(i);
    }
    session.LogWriteData();
    session.LogReadData();
    EXPECT_EQ(log.Text(),
              "\n[LogWriteData] ReportID: 00\n"
              "01 02 03 04  05 06 07 08  09 0a 0b 0c  0d 0e 0f 10  "
              "11 12 13 14  15 16 17 18  19 1a 1b 1c  1d 1e 1f 20  \n"
              "21 22 23 24  25 26 27 28  29 2a 2b 2c  2d 2e 2f 30  "
              "31 32 33 34  35 36 37 38  39 3a 3b 3c  3d 3e 3f 40  \n"
              "\n[LogReadData] ReportID: 00\n"
              "ab 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  "
              "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  \n"
              "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  "
              "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 cd  \n");
}

class IspSessionTest : public ::testing::Test {
protected:
    ScriptedBootLoader bootLoader_;
    NoPauses clock_;
    LogCapture log_;
    IspSession session_{bootLoader_, clock_, log_.log()};
};

// The restart request takes its number from the boot loader's answer to CMD_GET_VERSION, which a
// slower boot loader sends only after some failed reads; an answer that never comes leaves the
// count at 0.
TEST_F(IspSessionTest, RunApRomWaitsForTheVersionAnswerAsLongAsForAnyOther) {
    struct Case {
        int silentReads;
        bool answered;
        std::uint32_t runNumber;
    };
    const Case cases[] = {
        {0, true, 41},
        {1, true, 41},  // given up after a single read before
        {kReadRetry - 1, true, 41},
        {kReadRetry, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silentReads);
        bootLoader_.answers.clear();
        bootLoader_.written.clear();
        bootLoader_.Silence(c.silentReads);
        IspReport version{};
        StoreLe32(version.data() + 5, 40);
        if (c.answered) bootLoader_.answers.push_back(version);
        session_.SetPacketNumber(9);
        session_.RunApRom();
        ASSERT_EQ(bootLoader_.written.size(), 2u);
        EXPECT_EQ(LoadLe32(&bootLoader_.written[0][1]), CMD_GET_VERSION);
        EXPECT_EQ(LoadLe32(&bootLoader_.written[0][5]), 9u);
        EXPECT_EQ(LoadLe32(&bootLoader_.written[1][1]), CMD_RUN_APROM);
        EXPECT_EQ(LoadLe32(&bootLoader_.written[1][5]), c.runNumber);
    }
}

// The first packet's answer comes once the boot loader has erased the application flash, which
// may take far longer than any other answer.
TEST_F(IspSessionTest, TheFirstPacketsAnswerIsAwaitedThroughTheFlashErase) {
    const std::vector<std::uint8_t> image(100, 0x11);
    auto script = [this](int eraseReads) {
        bootLoader_.answers.clear();
        IspReport synced{};
        StoreLe32(synced.data() + 5, 2);
        bootLoader_.answers.push_back(synced);
        bootLoader_.Silence(eraseReads);
    };
    // A boot loader that answers each packet as soon as it is written.
    auto program = [&] { return ProgramImage(session_, image, 0, nullptr); };
    // Scripted: the answers to packets 3 and 5 follow the erase; the final checksum is 0.
    for (const int eraseReads : {kReadRetry, kEraseReadRetry - 1}) {
        SCOPED_TRACE(eraseReads);
        script(eraseReads);
        std::vector<std::uint8_t> first(kIspReportSize, 0);
        StoreLe32(&first[1], CMD_UPDATE_ACODE);
        StoreLe16(&first[5], 3);
        StoreLe32(&first[13], 100);
        std::copy_n(image.begin(), 48, first.begin() + 17);
        bootLoader_.answers.push_back(ScriptedBootLoader::AnswerTo(first, 3));
        std::vector<std::uint8_t> last(kIspReportSize, 0);
        StoreLe16(&last[5], 5);
        std::copy_n(image.begin() + 48, 52, last.begin() + 9);
        IspReport lastAnswer = ScriptedBootLoader::AnswerTo(last, 5);
        StoreLe16(lastAnswer.data() + 9, 0);  // the whole-image checksum
        bootLoader_.answers.push_back(lastAnswer);
        EXPECT_EQ(program(), ProgramOutcome::Programmed) << log_.Text();
    }
    // Beyond the erase allowance the boot loader is given up.
    script(kEraseReadRetry);
    EXPECT_EQ(program(), ProgramOutcome::NoAnswer);
}

TEST_F(IspSessionTest, ProgramOutcomeNamesWhatFailed) {
    bootLoader_.present = false;
    EXPECT_EQ(ProgramImage(session_, std::vector<std::uint8_t>(10, 1), 0, nullptr),
              ProgramOutcome::SyncFailed);
    EXPECT_NE(log_.Text().find("[syncPackNo][ERROR] aCodeDevice == NULL"), std::string::npos);
    EXPECT_TRUE(bootLoader_.written.empty());

    bootLoader_.present = true;
    bootLoader_.Silence(kReadRetry);
    EXPECT_EQ(ProgramImage(session_, std::vector<std::uint8_t>(10, 1), 0, nullptr),
              ProgramOutcome::NoAnswer);
    EXPECT_EQ(clock_.slept, std::chrono::milliseconds(kReadRetry - 1));
}

// A boot loader that left fails every read: the wait for its answer ends at the first, with the
// line of an answer that never came and without the pauses between retries.
TEST_F(IspSessionTest, ABootLoaderThatLeftEndsTheWaitAtItsFirstRead) {
    bootLoader_.gone = true;
    EXPECT_EQ(ProgramImage(session_, std::vector<std::uint8_t>(10, 1), 0, nullptr),
              ProgramOutcome::NoAnswer);
    EXPECT_EQ(bootLoader_.reads, 1);
    EXPECT_EQ(clock_.slept, std::chrono::milliseconds(0));
    EXPECT_NE(log_.Text().find("[ReadDataAndCheckPackNo][ERROR] count >= retry"),
              std::string::npos);
}

}  // namespace
}  // namespace firmware

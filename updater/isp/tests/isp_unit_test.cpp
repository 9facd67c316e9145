// The parts of the programming sequence that need no converter: the packet sum, the Intel HEX
// reader and the report dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "hid/tests/log_capture.h"
#include "updater/isp/isp.h"
#include "updater/isp/tests/device_test_support.h"
#include "updater/isp/update_acode.h"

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
        return ReadHexImage("image.hex");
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
                               kSkipEnd + kSkip + "&lt;b&gt;note&lt;/b&gt; &amp; more\n" +
                               kSkipEnd + kSkip + ":0400000512345678E3\n" + kSkipEnd + kSkip +
                               ":00000001FF" + kSkipEnd);
}

TEST_F(HexReaderTest, UnreadableFilesNameTheLineAtFault) {
    const std::string longest(kMaxHexLineLength - 1, 'x');  // with its line feed: 1,023
    struct Case {
        std::string text;
        std::size_t line;
        const char* error;
    };
    const Case cases[] = {
        {":0100000000FF\n:0G00000000\n", 2, "the byte count is not a hexadecimal number"},
        {":02000000AZ1100\n", 1, "a data byte is not a hexadecimal number"},
        {":10000000AABB00\n", 1, "the byte count is longer than the line"},
        {longest + "\n" + longest + "xx\n", 2, "longer than 1023 characters"},
        // 262,144 bytes fit; the record that would add the 262,145th does not.
        {HexFileOf(PatternImage(kMaxImageSize + 1)), 16390, "the image grows beyond 262144 bytes"},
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
    EXPECT_EQ(ReadHexImage("absent.hex").status, HexImage::Status::CannotOpen);
    BoxRecorder boxes;
    EXPECT_EQ(updateAcode(), 0);  // no tmp.hex in the working folder
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "ERROR");
    EXPECT_EQ(boxes.shown[0].text, "Fail to load \".\\tmp.hex\"");
}

TEST(ReportDumpTest, TwoLinesOf32BytesInGroupsOfFour) {
    LogCapture log;
    for (std::size_t i = 0; i < kIspReportSize; ++i) outReport[i] = static_cast<std::uint8_t>(i);
    std::memset(inReport, 0, kInReportSize);
    inReport[1] = 0xAB;
    inReport[64] = 0xCD;
    LogWriteData();
    LogReadData();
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

}  // namespace

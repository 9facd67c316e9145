// Events as the HTML lines of the diagnostic log, colour by kind: the lines the recorded runs
// hold, byte for byte, and the rules behind them.
#include "diagnostic_log/html_line.h"

#include <gtest/gtest.h>

#include <string>

#include "diagnostic_log/words.h"

namespace diagnostic_log {
namespace {

using job::LogKind;

struct Case {
    job::LogEvent event;
    std::string line;
};

TEST(HtmlLineTest, EachKindIsTheLineTheLogHasAlwaysHeld) {
    const Case cases[] = {
        // Milestones and success.
        {{words::kSynchronise, LogKind::Success, "0001"},
         "<font color=#1E90FF>[syncPackNo][Success] 0001</font>\n"},
        {{words::kModelCodeCommand, LogKind::Milestone},
         "<font color=#1E90FF>[OnBnClickedOk]</font>\n"},
        {{words::kPaint, LogKind::Milestone, "tmpwc: V1.05, FTP_HEX_VER: V1.05",
          words::kPlugScreen},
         "<font color=#1E90FF>[OnPaint][GUI_SAY_PLUG] tmpwc: V1.05, FTP_HEX_VER: V1.05</font>\n"},
        {{words::kImageChecksum, LogKind::Verified, "finalChecksum: e000, CKSUM_FROMFTP: e000"},
         "<font color=#1E90FF><h1>[FinalChecksumVerify] finalChecksum: e000, CKSUM_FROMFTP: "
         "e000</font>\n"},
        {{words::kProgramming, LogKind::Done, "Transfered A code, Done !"},
         "<h1><font color=#1E90FF>[updateAcode] Transfered A code, Done !</font></h1>\n"},
        // Packet traces.
        {{words::kAnswerWait, LogKind::Trace, "pkNo: 0x0002(2)"},
         "<font color=#2E8B57>[ReadDataAndCheckPackNo] pkNo: 0x0002(2)</font>\n"},
        {{words::kAnswerChecksum, LogKind::Trace, "ckSum_w: 14bb, ckSum_r: 14bb"},
         "<font color=#2E8B57>[ChecksumVerify] ckSum_w: 14bb, ckSum_r: 14bb</font>\n"},
        // Errors, and a refusal told in their colour without the tag.
        {{words::kPacketWrite, LogKind::Error, "Write data failed!"},
         "<font color=#FF0000>[WriteData][ERROR] Write data failed!</font>\n"},
        {{words::kAnswerWait, LogKind::Error, "count >= retry"},
         "<font color=#FF0000>[ReadDataAndCheckPackNo][ERROR] count >= retry</font>\n"},
        {{words::kAccessCheck, LogKind::Denied,
          "0416:3f00 /dev/hidraw3: access denied, granted by 60-tessel.rules"},
         "<font color=#FF0000>[CheckAccess] 0416:3f00 /dev/hidraw3: access denied, granted by "
         "60-tessel.rules</font>\n"},
        // Skipped input keeps its own line end inside the colour.
        {{words::kProgramming, LogKind::Skipped,
          "line: :020000040000FA\n=> This line is no data, skip"},
         "<font color=#9F88FF>[updateAcode] line: :020000040000FA\n=> This line is no data, "
         "skip</font>\n"},
        // The paint trace.
        {{words::kPaint, LogKind::Paint, "STATUS_OF_PNG:-7"},
         "<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:-7</font>\n"},
        // Plain lines, with a tag or without.
        {{words::kApplicationStart, LogKind::Note, "g_packno: 590"}, "[RunApRom] g_packno: 590\n"},
        {{{}, LogKind::Note, " OpenDeviceUsb( 0416, 3f00) Success"},
         " OpenDeviceUsb( 0416, 3f00) Success\n"},
        {{{}, LogKind::Note, "Run_WriteFileB(),GetLastError:0x0"},
         "Run_WriteFileB(),GetLastError:0x0\n"},
        // Headings and bold.
        {{{}, LogKind::Alternative, "WIN10? OpenDeviceUsb( 045E, 02FF) Success"},
         "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"},
        {{{}, LogKind::Total, "dataTotalLen:16384"}, " <b>dataTotalLen:16384</b>\n"},
        // A report after an empty line; a marker that leads the next line.
        {{words::kPacketSent, LogKind::Dump, "ReportID: 00\na0 00 00 00  03\n00 01"},
         "\n[LogWriteData] ReportID: 00\na0 00 00 00  03\n00 01\n"},
        {{{}, LogKind::Mark, "(IDX65535)"}, "(IDX65535)"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlLine(c.event), c.line);
}

// Text from outside (a firmware file's line, a path, a server's field) shows as it came and
// cannot open markup or an entity.
TEST(HtmlLineTest, TextFromOutsideAddsNoMarkup) {
    EXPECT_EQ(HtmlLine({words::kProgramming, LogKind::Skipped,
                        "line: <b>note</b> &amp; \"more\"\n=> This line is no data, skip"}),
              "<font color=#9F88FF>[updateAcode] line: &lt;b>note&lt;/b> &amp;amp; \"more\"\n=> "
              "This line is no data, skip</font>\n");
    EXPECT_EQ(HtmlLine({{}, LogKind::Note, "card load: /home/p/<script>.vmu"}),
              "card load: /home/p/&lt;script>.vmu\n");
}

TEST(HtmlLineTest, ALineThatDoesNotFitIsCutAndStillEnds) {
    const std::string prefix = "<font color=#9F88FF>[updateAcode] line: ";
    const auto skipped = [](std::size_t length) {
        return HtmlLine(
            {words::kProgramming, LogKind::Skipped, "line: " + std::string(length, 'x')});
    };
    // 255 characters fit whole; one more, and the 255th becomes the line feed.
    const std::size_t fits = kLineSize - 1 - prefix.size() - std::string("</font>\n").size();
    EXPECT_EQ(skipped(fits), prefix + std::string(fits, 'x') + "</font>\n");
    EXPECT_EQ(skipped(fits + 1), prefix + std::string(fits + 1, 'x') + "</font" + "\n");
    EXPECT_EQ(skipped(400), prefix + std::string(kLineSize - 2 - prefix.size(), 'x') + "\n");
    // An entity counts with its whole length.
    const std::string cut = HtmlLine({{}, LogKind::Note, std::string(300, '<')});
    EXPECT_EQ(cut.size(), kLineSize - 1);
    EXPECT_EQ(cut.back(), '\n');
}

}  // namespace
}  // namespace diagnostic_log

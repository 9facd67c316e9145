/*
 * Builds command packets in the shared outReport, sends them to aCodeDevice and reads the answers
 * into the shared inReport. An answer is matched first by its packet number, then by its checksum,
 * which must equal the sum of the packet still in outReport; so outReport must not be rebuilt
 * before ChecksumVerify has run. g_packno numbers the packets and moves on after a successful
 * exchange, or in syncPackNo after the send alone.
 */
#include "updater/isp/isp.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "hid/hid.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"

std::int32_t g_packno = 1;

namespace {

// Offsets in a report: the packet follows the identifier byte.
constexpr std::size_t kCommandAt = 1;
constexpr std::size_t kNumberAt = 5;
// Identifier, command and number take 1 + 4 + 4 bytes, which leaves 56 of the 65 for the payload.
constexpr std::size_t kPayloadAt = 9;
// An answer carries its checksum where a command packet has the command; the number sits at the
// same offset in both.
constexpr std::size_t kAnswerSumAt = 1;
constexpr std::size_t kAnswerNumberAt = 5;

constexpr std::chrono::milliseconds kRetryPause{1};

// A command packet in outReport: identifier 0, command, number, payload all 0.
void BuildCommand(std::uint32_t command, std::uint32_t number) {
    std::memset(outReport, 0, kIspReportSize);
    StoreLe32(outReport + kCommandAt, command);
    StoreLe32(outReport + kNumberAt, number);
}

// Being local to the function, the source is built on first use, whatever the order in which other
// globals start. The reference lets SetIspAnswerSource replace it.
IspAnswerSource& AnswerSource() {
    static IspAnswerSource source;
    return source;
}

bool ReadAnswer() {
    // Cleared first, so that an answer from an earlier read cannot pass for a new one when this
    // read fails.
    std::memset(inReport, 0, kInReportSize);
    if (AnswerSource()) return AnswerSource()(inReport, kIspReportSize);
    return ReadReport(aCodeDevice.get(), inReport, kIspReportSize);
}

// The report as two lines of 32 bytes in groups of four, under its heading.
void LogReport(const char* heading, const std::uint8_t* report) {
    // Heading, 64 bytes of "xx ", 16 group spaces, 2 line feeds and the terminator.
    char text[64 + kIspPacketSize * 3 + 16 + 2 + 1];
    // The first line must stay within the 64 characters set aside for it, since the separators
    // below are stored without a bounds check. "LogWriteData" makes it 29.
    int length = std::snprintf(text, sizeof text, "\n[%s] ReportID: %02x\n", heading, report[0]);
    for (std::size_t i = 1; i <= kIspPacketSize; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "%02x ", report[i]);
        if (i % 4 == 0) text[length++] = ' ';
        if (i % 32 == 0) text[length++] = '\n';
    }
    text[length] = '\0';
    LogWrite(text);
}

}  // namespace

std::uint32_t SumBytes(const std::uint8_t* bytes, long length) {
    std::uint32_t sum = 0;
    for (long i = 0; i < length; ++i) sum += bytes[i];
    return sum;
}

bool WriteData() {
    if (WriteReport(aCodeDevice.get(), outReport, kIspReportSize)) return true;
    LogWrite("<font color=#FF0000>[WriteData][ERROR] Write data failed!</font>\n");
    return false;
}

bool syncPackNo() {
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    if (!aCodeDevice) {
        ErrorBox("syncPackNo", "aCodeDevice == NULL");
        LogWrite("<font color=#FF0000>[syncPackNo][ERROR] aCodeDevice == NULL</font>\n");
        return false;
    }
    BuildCommand(CMD_SYNC_PACKNO, static_cast<std::uint32_t>(g_packno));
    // The number goes out twice, in the header and as payload. For g_packno 1 the packet sums to
    // 0xA4 + 1 + 1 = 0xA6.
    StoreLe32(outReport + kPayloadAt, static_cast<std::uint32_t>(g_packno));
    if (!WriteData()) {
        ErrorBox("syncPackNo", "WriteData() == FALSE");
        LogWrite("<font color=#FF0000>[syncPackNo][ERROR] WriteData() = FALSE</font>\n");
        return false;
    }
    LogPrintf("<font color=#1E90FF>[syncPackNo][Success] %04x</font>\n",
              static_cast<unsigned>(g_packno));
    ++g_packno;
    return true;
}

bool ReadDataAndCheckPackNo(std::uint32_t pkNo) {
    LogPrintf("<font color=#2E8B57>[ReadDataAndCheckPackNo] pkNo: 0x%04x(%d)</font>\n", pkNo,
              static_cast<int>(pkNo));
    // Neither count is reset by the other kind of result, so both limits hold for the whole call,
    // even when failures and stale answers alternate.
    int failures = 0;
    int stale = 0;
    for (;;) {
        if (!ReadAnswer()) {
            if (++failures >= kReadRetry) {
                LogWrite(
                    "<font color=#FF0000>[ReadDataAndCheckPackNo][ERROR] count >= retry</font>\n");
                return false;
            }
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        // An answer's number is compared in 16 bits only: for pkNo 0x10002 an answer numbered
        // 0x0002 matches.
        if (LoadLe16(inReport + kAnswerNumberAt) == (pkNo & 0xFFFF)) return true;
        // Answers to other packets are passed over; they are no failed reads, but a boot loader
        // that sends nothing else is given up.
        if (++stale >= kStaleAnswerLimit) {
            LogPrintf(
                "<font color=#FF0000>[ReadDataAndCheckPackNo][ERROR] %d answers, none numbered "
                "0x%04x</font>\n",
                stale, pkNo & 0xFFFF);
            return false;
        }
    }
}

bool ChecksumVerify() {
    // The identifier byte is left out. 64 bytes of at most 255 sum to no more than 16320, so the
    // 16-bit checksum of the answer can hold the whole sum.
    const std::uint32_t ckSum_w = SumBytes(outReport + 1, kIspPacketSize);
    // The sum is 0 only if all 64 bytes are 0, meaning no packet was built. A cleared inReport
    // would match it, so it is refused before comparing.
    if (ckSum_w == 0) {
        LogWrite("<font color=#FF0000>[ChecksumVerify][ERROR] ckSum_w == 0</font>\n");
        ErrorBox("ERROR", "Checksum error! (0)");
        return false;
    }
    // The first round compares the answer already in inReport, so the caller must have read one
    // before.
    for (int compare = 0; compare < kChecksumCompares; ++compare) {
        const std::uint32_t ckSum_r = LoadLe16(inReport + kAnswerSumAt);
        LogPrintf("<font color=#2E8B57>[ChecksumVerify] ckSum_w: %02x, ckSum_r: %02x</font>\n",
                  ckSum_w, ckSum_r);
        if (ckSum_r == ckSum_w) return true;
        // The result can be ignored: a failed read leaves a checksum of 0, which never equals
        // ckSum_w here and just uses up a round.
        ReadAnswer();  // the next answer is compared whatever its number
    }
    LogWrite("<font color=#FF0000>[ChecksumVerify][ERROR] CHECKSUM FAIL</font>\n");
    ErrorBox("ERROR", "Checksum error!");
    return false;
}

bool SendCmdAndRead(std::uint32_t command) {
    BuildCommand(command, static_cast<std::uint32_t>(g_packno));
    if (!WriteData()) return false;
    if (!ReadAnswer()) return false;
    ++g_packno;
    return true;
}

void RunApRom() {
    SendCmdAndRead(CMD_GET_VERSION);
    // A failed read leaves inReport cleared, and the count starts again from 0.
    g_packno = static_cast<std::int32_t>(LoadLe32(inReport + kAnswerNumberAt));
    LogPrintf("[RunApRom] g_packno: %ld\n", static_cast<long>(g_packno));
    // The boot loader's count replaces the host's own, and the next packet follows it: an answer
    // numbered 7 makes CMD_RUN_APROM go out as 8, a failed read as 1.
    ++g_packno;
    BuildCommand(CMD_RUN_APROM, static_cast<std::uint32_t>(g_packno));
    // No answer is awaited, and a failed write is only logged.
    WriteData();
}

void SetIspAnswerSource(IspAnswerSource source) {
    AnswerSource() = std::move(source);
}

void LogWriteData() {
    LogReport("LogWriteData", outReport);
}

void LogReadData() {
    LogReport("LogReadData", inReport);
}

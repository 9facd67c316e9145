#include "firmware/isp/isp_session.h"

#include <cstdio>
#include <cstring>

#include "diagnostic_log/log.h"

namespace {

// Offsets in a report: the packet follows the identifier byte.
constexpr std::size_t kCommandAt = 1;
constexpr std::size_t kNumberAt = 5;
constexpr std::size_t kPayloadAt = 9;
constexpr std::size_t kAnswerSumAt = 1;
constexpr std::size_t kAnswerNumberAt = 5;

constexpr std::chrono::milliseconds kRetryPause{1};

// The report as two lines of 32 bytes in groups of four, under its heading.
void LogReport(job::LogSink& log, const char* heading, const IspReport& report) {
    // Heading, 64 bytes of "xx ", 16 group spaces, 2 line feeds and the terminator.
    char text[64 + kIspPacketSize * 3 + 16 + 2 + 1];
    int length = std::snprintf(text, sizeof text, "\n[%s] ReportID: %02x\n", heading, report[0]);
    for (std::size_t i = 1; i <= kIspPacketSize; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "%02x ", report[i]);
        if (i % 4 == 0) text[length++] = ' ';
        if (i % 32 == 0) text[length++] = '\n';
    }
    text[length] = '\0';
    log.Write(text);
}

}  // namespace

std::uint32_t SumBytes(const std::uint8_t* bytes, long length) {
    std::uint32_t sum = 0;
    for (long i = 0; i < length; ++i) sum += bytes[i];
    return sum;
}

void IspSession::BuildCommand(std::uint32_t command, std::uint32_t number) {
    out_.fill(0);
    StoreLe32(out_.data() + kCommandAt, command);
    StoreLe32(out_.data() + kNumberAt, number);
}

hid::ReadStatus IspSession::ReadAnswer() {
    in_.fill(0);
    return channel_.Read(in_);
}

bool IspSession::AwaitAnswer(int& failures, int retries) {
    for (;;) {
        const hid::ReadStatus read = ReadAnswer();
        if (read == hid::ReadStatus::Received) return true;
        // A boot loader that cannot be read any more would fail every retry the same.
        if (read == hid::ReadStatus::Failed || ++failures >= retries) return false;
        clock_.Sleep(kRetryPause);
    }
}

bool IspSession::WriteData() {
    if (channel_.Write(out_)) return true;
    log_.Write("<font color=#FF0000>[WriteData][ERROR] Write data failed!</font>\n");
    return false;
}

bool IspSession::SyncPackNo() {
    if (!channel_.Open()) {
        log_.Write("<font color=#FF0000>[syncPackNo][ERROR] aCodeDevice == NULL</font>\n");
        return false;
    }
    BuildCommand(CMD_SYNC_PACKNO, static_cast<std::uint32_t>(packno_));
    StoreLe32(out_.data() + kPayloadAt, static_cast<std::uint32_t>(packno_));
    if (!WriteData()) {
        log_.Write("<font color=#FF0000>[syncPackNo][ERROR] WriteData() = FALSE</font>\n");
        return false;
    }
    LogPrintf(log_, "<font color=#1E90FF>[syncPackNo][Success] %04x</font>\n",
              static_cast<unsigned>(packno_));
    ++packno_;
    return true;
}

bool IspSession::ReadDataAndCheckPackNo(std::uint32_t pkNo, int retries) {
    LogPrintf(log_, "<font color=#2E8B57>[ReadDataAndCheckPackNo] pkNo: 0x%04x(%d)</font>\n", pkNo,
              static_cast<int>(pkNo));
    int failures = 0;
    int stale = 0;
    for (;;) {
        if (!AwaitAnswer(failures, retries)) {
            log_.Write(
                "<font color=#FF0000>[ReadDataAndCheckPackNo][ERROR] count >= retry</font>\n");
            return false;
        }
        if (LoadLe16(in_.data() + kAnswerNumberAt) == (pkNo & 0xFFFF)) return true;
        // Answers to other packets are passed over; they are no failed reads, but a boot loader
        // that sends nothing else is given up.
        if (++stale >= kStaleAnswerLimit) {
            LogPrintf(
                log_,
                "<font color=#FF0000>[ReadDataAndCheckPackNo][ERROR] %d answers, none numbered "
                "0x%04x</font>\n",
                stale, pkNo & 0xFFFF);
            return false;
        }
    }
}

AnswerCheck IspSession::ChecksumVerify() {
    const std::uint32_t ckSum_w = SumBytes(out_.data() + 1, kIspPacketSize);
    if (ckSum_w == 0) {
        log_.Write("<font color=#FF0000>[ChecksumVerify][ERROR] ckSum_w == 0</font>\n");
        return AnswerCheck::ZeroSum;
    }
    for (int compare = 0; compare < kChecksumCompares; ++compare) {
        const std::uint32_t ckSum_r = LoadLe16(in_.data() + kAnswerSumAt);
        LogPrintf(log_,
                  "<font color=#2E8B57>[ChecksumVerify] ckSum_w: %02x, ckSum_r: %02x</font>\n",
                  ckSum_w, ckSum_r);
        if (ckSum_r == ckSum_w) return AnswerCheck::Matched;
        ReadAnswer();  // the next answer is compared whatever its number
    }
    log_.Write("<font color=#FF0000>[ChecksumVerify][ERROR] CHECKSUM FAIL</font>\n");
    return AnswerCheck::Mismatch;
}

bool IspSession::SendCmdAndRead(std::uint32_t command) {
    BuildCommand(command, static_cast<std::uint32_t>(packno_));
    if (!WriteData()) return false;
    int failures = 0;
    if (!AwaitAnswer(failures, kReadRetry)) return false;
    ++packno_;
    return true;
}

void IspSession::RunApRom() {
    SendCmdAndRead(CMD_GET_VERSION);
    // A failed read leaves the answer cleared, and the count starts again from 0.
    packno_ = static_cast<std::int32_t>(LoadLe32(in_.data() + kAnswerNumberAt));
    LogPrintf(log_, "[RunApRom] g_packno: %ld\n", static_cast<long>(packno_));
    ++packno_;
    BuildCommand(CMD_RUN_APROM, static_cast<std::uint32_t>(packno_));
    WriteData();
}

void IspSession::LogWriteData() const {
    LogReport(log_, "LogWriteData", out_);
}

void IspSession::LogReadData() const {
    LogReport(log_, "LogReadData", in_);
}

#include "firmware/isp/isp_session.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"

namespace firmware {

namespace {

using diagnostic_log::Format;
using job::LogKind;
namespace words = diagnostic_log::words;

// Offsets in a report: the packet follows the identifier byte.
constexpr std::size_t kCommandAt = 1;
constexpr std::size_t kAnswerSumAt = 1;
constexpr std::size_t kAnswerNumberAt = 5;

constexpr std::chrono::milliseconds kRetryPause{1};

// The report's identifier, then its packet as two lines of 32 bytes in groups of four.
void LogReport(job::LogSink& log, std::string_view tag, const IspReport& report) {
    // "ReportID: xx", 64 bytes of "xx ", 16 group spaces, 2 line feeds and the terminator.
    char text[16 + kIspPacketSize * 3 + 16 + 2 + 1];
    int length = std::snprintf(text, sizeof text, "ReportID: %02x\n", report[0]);
    for (std::size_t i = 1; i <= kIspPacketSize; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "%02x ", report[i]);
        if (i % 4 == 0) text[length++] = ' ';
        if (i % 32 == 0 && i < kIspPacketSize) text[length++] = '\n';
    }
    log.Take({tag, LogKind::Dump, std::string(text, static_cast<std::size_t>(length))});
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
    log_.Take({words::kPacketWrite, LogKind::Error, "Write data failed!"});
    return false;
}

bool IspSession::SyncPackNo() {
    if (!channel_.Open()) {
        log_.Take({words::kSynchronise, LogKind::Error, "aCodeDevice == NULL"});
        return false;
    }
    BuildCommand(CMD_SYNC_PACKNO, static_cast<std::uint32_t>(packno_));
    StoreLe32(out_.data() + kPayloadAt, static_cast<std::uint32_t>(packno_));
    if (!WriteData()) {
        log_.Take({words::kSynchronise, LogKind::Error, "WriteData() = FALSE"});
        return false;
    }
    log_.Take(
        {words::kSynchronise, LogKind::Success, Format("%04x", static_cast<unsigned>(packno_))});
    ++packno_;
    return true;
}

bool IspSession::ReadDataAndCheckPackNo(std::uint32_t pkNo, int retries) {
    log_.Take({words::kAnswerWait, LogKind::Trace,
               Format("pkNo: 0x%04x(%d)", pkNo, static_cast<int>(pkNo))});
    int failures = 0;
    int stale = 0;
    for (;;) {
        if (!AwaitAnswer(failures, retries)) {
            log_.Take({words::kAnswerWait, LogKind::Error, "count >= retry"});
            return false;
        }
        if (LoadLe16(in_.data() + kAnswerNumberAt) == (pkNo & 0xFFFF)) return true;
        // Answers to other packets are passed over; they are no failed reads, but a boot loader
        // that sends nothing else is given up.
        if (++stale >= kStaleAnswerLimit) {
            log_.Take({words::kAnswerWait, LogKind::Error,
                       Format("%d answers, none numbered 0x%04x", stale, pkNo & 0xFFFF)});
            return false;
        }
    }
}

AnswerCheck IspSession::ChecksumVerify() {
    const std::uint32_t ckSum_w = SumBytes(out_.data() + 1, kIspPacketSize);
    if (ckSum_w == 0) {
        log_.Take({words::kAnswerChecksum, LogKind::Error, "ckSum_w == 0"});
        return AnswerCheck::ZeroSum;
    }
    for (int compare = 0; compare < kChecksumCompares; ++compare) {
        const std::uint32_t ckSum_r = LoadLe16(in_.data() + kAnswerSumAt);
        log_.Take({words::kAnswerChecksum, LogKind::Trace,
                   Format("ckSum_w: %02x, ckSum_r: %02x", ckSum_w, ckSum_r)});
        if (ckSum_r == ckSum_w) return AnswerCheck::Matched;
        ReadAnswer();  // the next answer is compared whatever its number
    }
    log_.Take({words::kAnswerChecksum, LogKind::Error, "CHECKSUM FAIL"});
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
    log_.Take({words::kApplicationStart, LogKind::Note,
               Format("g_packno: %ld", static_cast<long>(packno_))});
    ++packno_;
    BuildCommand(CMD_RUN_APROM, static_cast<std::uint32_t>(packno_));
    WriteData();
}

void IspSession::LogWriteData() const {
    LogReport(log_, words::kPacketSent, out_);
}

void IspSession::LogReadData() const {
    LogReport(log_, words::kAnswerRead, in_);
}

}  // namespace firmware

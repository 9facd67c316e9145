// One conversation with the boot loader: the host's packet numbers, the packet just sent and
// the answer just read, over a channel that the session opens when a transfer starts. Every
// step writes its lines to the session's log, as the converter's host software always did.
#pragma once

#include <array>
#include <cstdint>

#include "clock/clock.h"
#include "firmware/isp/isp_protocol.h"
#include "hid/report_channel.h"
#include "job/job.h"

namespace firmware {

// The boot loader's channel, opened anew (the interface found again) at the start of a
// transfer.
class BootLoaderChannel : public hid::ReportChannel {
public:
    // Looks for the boot loader and opens it; false when it is not there.
    virtual bool Open() = 0;
};

using IspReport = std::array<std::uint8_t, kIspReportSize>;

// Why a packet's answer did not do.
enum class AnswerCheck {
    Matched,
    ZeroSum,   // the packet's own sum is 0, which no answer can confirm
    Mismatch,  // every comparison found another sum
};

class IspSession {
public:
    IspSession(BootLoaderChannel& channel, clocks::Clock& clock, job::LogSink& log)
        : channel_(channel), clock_(clock), log_(log) {}
    IspSession(const IspSession&) = delete;
    IspSession& operator=(const IspSession&) = delete;

    clocks::Clock& clock() const { return clock_; }
    job::LogSink& log() const { return log_; }

    // The host's number for its next packet; 1 at start.
    std::int32_t packetNumber() const { return packno_; }
    void SetPacketNumber(std::int32_t number) { packno_ = number; }

    // The packet to send next, and the last answer read.
    IspReport& out() { return out_; }
    const IspReport& in() const { return in_; }

    // Opens the boot loader and sends CMD_SYNC_PACKNO with the packet number, which then
    // advances. The answer is left for the caller to read. Logs why it failed.
    bool SyncPackNo();

    // Writes out(); logs a failure.
    bool WriteData();

    // Reads answers until one carries `pkNo` in its bytes 4-5 (16 bits); gives up after
    // `retries` reads without an answer, kStaleAnswerLimit answers with another number, or a
    // read that failed because the boot loader left. The matching answer stays in in().
    bool ReadDataAndCheckPackNo(std::uint32_t pkNo, int retries = kReadRetry);

    // Checks the answer's checksum against the sum of the packet in out(), reading again
    // between comparisons.
    AnswerCheck ChecksumVerify();

    // Sends `command` with the packet number and waits for one answer, whatever it holds, as
    // long as for any other; the packet number advances when both succeeded.
    bool SendCmdAndRead(std::uint32_t command);

    // Makes the boot loader (opened by the caller) start the application: takes the boot
    // loader's packet count from its answer to CMD_GET_VERSION, then sends CMD_RUN_APROM.
    void RunApRom();

    // Hex dumps of out() and in().
    void LogWriteData() const;
    void LogReadData() const;

private:
    // Reads into in() within the transport's short wait.
    hid::ReadStatus ReadAnswer();
    // Reads until an answer arrives, counting reads without one in `failures` up to `retries`;
    // false at once when the boot loader cannot be read any more.
    bool AwaitAnswer(int& failures, int retries);
    // A command packet in out(): identifier 0, command, number, payload all 0.
    void BuildCommand(std::uint32_t command, std::uint32_t number);

    BootLoaderChannel& channel_;
    clocks::Clock& clock_;
    job::LogSink& log_;
    std::int32_t packno_ = 1;
    IspReport out_{};
    IspReport in_{};
};

}  // namespace firmware

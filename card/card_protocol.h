// The memory-card transfer of the converter's function-setting mode: the search for the
// converter, and the whole-card read and write over 65-byte reports with running block sums.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "clock/clock.h"
#include "hid/hid.h"
#include "hid/report_channel.h"

namespace card {

inline constexpr std::size_t kCardBlocks = 256;
inline constexpr std::size_t kBlockBytes = 512;
inline constexpr std::size_t kCardBytes = kCardBlocks * kBlockBytes;

// Every report in both directions: identifier byte, tag, code, two header or sum bytes, and
// the payload from byte 5.
inline constexpr std::size_t kCardReportBytes = 65;
using CardReport = std::array<std::uint8_t, kCardReportBytes>;

inline constexpr std::uint8_t VMU_TAG = 0xF0;
inline constexpr std::uint8_t VMU_READ = 0x80;
inline constexpr std::uint8_t VMU_READ_ACK = 0x89;
inline constexpr std::uint8_t VMU_READ_WAIT = 0x8F;
inline constexpr std::uint8_t VMU_WRITE_OK = 0x0A;
inline constexpr std::uint8_t VMU_WRITE_WAIT = 0x0F;

// The only pacing of a card write: after each of the first eight data reports of a block.
inline constexpr std::chrono::milliseconds kWritePause{2};

// A converter that sends nothing for this long has stopped answering (or was unplugged): the
// transfer ends with an error instead of waiting for ever. A real card answers each block
// within milliseconds and sends wait reports while it is busy; a written block that is still
// not written after this long, wait reports or not, ends the write too.
inline constexpr std::chrono::milliseconds kSilenceLimit{3000};

enum class TransferOutcome {
    Finished,
    ReadError,      // the converter answered a read with an unexpected code, or fell silent
    ChecksumError,  // a block sum of a read did not match
    WriteError,     // the converter refused a written block, answered wrongly or fell silent
    Disconnected,   // a read of the converter failed: it was unplugged, or left the bus
    FileError,      // the save file could not take the data (a full disk)
    Cancelled,      // the caller asked the transfer to stop
};

// The present interface of VIDPID_VMU enumerated last, opened; none if there is none.
hid::DeviceHandle FindVmuDevice();

enum class NextReport { Received, Silent, Gone, Stopped };

// A report to the card: the tag, the command `code`, then bytes 3 and 4 (for reads, the block
// number in byte 4).
CardReport OutputReport(std::uint8_t code, std::uint8_t byte3, std::uint8_t byte4);

// Reads the next input report, trying again while reads time out, until one arrives, `silence`
// has passed on `clock` without one, a read fails (Gone: the converter left), or `stop` is
// requested.
NextReport ReadNextReport(hid::ReportChannel& channel, CardReport& report,
                          std::chrono::milliseconds silence, clocks::Clock& clock,
                          std::stop_token stop = {});

// One card read, fed one input report at a time.
class CardReader {
public:
    // Takes each accepted payload (60 or 32 bytes, in transfer order); false if it could not
    // be stored, which ends the read with FileError.
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;
    // The block just requested (1 to 255).
    using Progress = std::function<void(unsigned block)>;

    CardReader(hid::ReportChannel& channel, Sink sink, Progress progress);

    // Sends the read request for block 0.
    void Begin();
    // Processes one input report; the read's outcome once it has ended, else nothing.
    std::optional<TransferOutcome> Feed(const CardReport& report);

private:
    void Send(std::uint8_t code, std::uint8_t block);

    hid::ReportChannel& channel_;
    Sink sink_;
    Progress progress_;
    std::uint8_t expected_ = VMU_READ;
    std::uint8_t block_ = 0;
    std::uint16_t sum_ = 0;
};

// Reads input reports and feeds them to a begun `reader` until the read ends: Cancelled when
// `stop` was requested first (within one short read); ReadError when the converter stays silent
// for `silence`; Disconnected as soon as a read fails.
TransferOutcome RunCardRead(CardReader& reader, hid::ReportChannel& channel,
                            std::stop_token stop = {},
                            std::chrono::milliseconds silence = kSilenceLimit,
                            clocks::Clock& clock = clocks::SystemClock());

class CardWriter {
public:
    // The block about to be sent (0 to 255).
    using Progress = std::function<void(unsigned block)>;

    // The pauses between reports and the silence limit are taken on `clock`.
    explicit CardWriter(std::chrono::milliseconds silence = kSilenceLimit,
                        clocks::Clock& clock = clocks::SystemClock())
        : silence_(silence), clock_(clock) {}

    // Writes the whole card, `image` in transfer order: Finished, WriteError, or Disconnected as
    // soon as a read of the converter's answer fails.
    TransferOutcome WriteCard(hid::ReportChannel& channel,
                              std::span<const std::uint8_t, kCardBytes> image,
                              const Progress& progress) const;

private:
    std::chrono::milliseconds silence_;
    clocks::Clock& clock_;
};

}  // namespace card

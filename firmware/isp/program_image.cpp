/*
 * Sends a firmware image to the boot loader in numbered packets, each answered before the next
 * goes out, and lets the boot loader's sum over the whole image decide success. ProgramImage
 * synchronises the packet numbers, Transfer cuts and sends the image, and FinalChecksumVerify
 * takes the sum from the answer to the last packet. Packet and answer lie in the session's two
 * buffers, so no other read may come between the last packet and that check.
 */
#include "firmware/isp/program_image.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"

namespace firmware {

namespace {

using diagnostic_log::Format;
using job::LogKind;
namespace words = diagnostic_log::words;

// Report offsets of the first packet's fields.
constexpr std::size_t kTotalLengthAt = kPayloadAt + 4;
constexpr std::size_t kFirstImageAt = kPayloadAt + 8;
// An offset in the answer read, not in a packet sent.
constexpr std::size_t kFinalChecksumAt = 9;

// The image byte whose packet is marked in the log, where a 16-bit offset would wrap.
constexpr std::size_t kMarkedImageByte = 65535;

constexpr std::chrono::milliseconds kAfterFirstPacket{10};
constexpr std::chrono::milliseconds kAfterFinalChecksum{5};

// Holds references and a view of the image, so the session, the image and the progress function
// must outlive it.
class Transfer {
public:
    Transfer(IspSession& session, clocks::Clock& clock, std::span<const std::uint8_t> image,
             const ProgressStep& progress, job::CancelToken cancel)
        : session_(session), clock_(clock), image_(image), progress_(progress), cancel_(cancel) {}

    // One CMD_UPDATE_ACODE transfer, the boot loader's packet numbers synchronised; its last
    // answer stays in the session.
    ProgramOutcome Send() {
        const std::uint32_t total = static_cast<std::uint32_t>(image_.size());
        // Stays valid throughout: the session's buffer is a fixed array that is refilled in place.
        std::uint8_t* out = session_.out().data();

        // The first packet carries the total length and up to 48 bytes, zero-filled. The boot
        // loader erases the application flash before it answers.
        std::uint32_t number = 3;
        session_.out().fill(0);
        StoreLe32(out + 1, CMD_UPDATE_ACODE);
        // The synchronisation used number 1 and its answer 2, so the image starts at 3; packets
        // take the odd numbers, answers the even ones.
        StoreLe16(out + kNumberAt, number);
        StoreLe32(out + kTotalLengthAt, total);
        // Never more than the total, so `total - sent` below cannot wrap: a 20-byte image sends 20
        // here and skips the loop.
        std::size_t sent = std::min<std::size_t>(kFirstPacketImageBytes, total);
        std::copy_n(image_.begin(), sent, out + kFirstImageAt);
        if (const ProgramOutcome failed = SendPacket(number, true, kEraseReadRetry);
            failed != ProgramOutcome::Programmed) {
            return failed;
        }
        clock_.Sleep(kAfterFirstPacket);
        // Clears the command and the total length once; the loop then overwrites the number and
        // the whole payload each time.
        session_.out().fill(0);

        // Continuation packets fill all 56 payload bytes; command and bytes 6-7 stay 0.
        while (total - sent >= kContinuationImageBytes) {
            // Checked only between packets, so the one in flight has been answered before the
            // transfer stops.
            if (cancel_.stop_requested()) return ProgramOutcome::Cancelled;
            number += 2;
            StoreLe16(out + kNumberAt, number);
            // True for one packet at most: with 65,512 bytes sent, this one carries bytes 65,512
            // to 65,567.
            if (sent <= kMarkedImageByte && kMarkedImageByte < sent + kContinuationImageBytes) {
                session_.log().Take({{}, LogKind::Mark, "(IDX65535)"});
            }
            std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(sent), kContinuationImageBytes,
                        out + kPayloadAt);
            if (const ProgramOutcome failed = SendPacket(number, true, kReadRetry);
                failed != ProgramOutcome::Programmed) {
                return failed;
            }
            sent += kContinuationImageBytes;
            if (progress_) {
                // Of 150 bytes, 104 sent gives 104 * 20 / 150 = step 13. An image of exactly 104
                // bytes would give 20, hence the cap.
                progress_(std::min(static_cast<int>(sent * (kLastProgressStep + 1) / total),
                                   kLastProgressStep));
            }
        }

        // The last packet is always sent, with the 0 to 55 bytes that are left.
        if (cancel_.stop_requested()) return ProgramOutcome::Cancelled;
        number += 2;
        // The tail may be shorter than the payload; without this, bytes of the previous packet
        // would follow it.
        session_.out().fill(0);
        StoreLe16(out + kNumberAt, number);
        std::copy(image_.begin() + static_cast<std::ptrdiff_t>(sent), image_.end(),
                  out + kPayloadAt);
        // The packet's sum is not compared here: a comparison may read further answers over the
        // one that FinalChecksumVerify needs.
        if (const ProgramOutcome failed = SendPacket(number, false, kReadRetry);
            failed != ProgramOutcome::Programmed) {
            return failed;
        }
        session_.LogReadData();
        // The answer used `number` + 1. For 150 bytes the last packet is 7, so the next is 9.
        session_.SetPacketNumber(static_cast<std::int32_t>(number + 2));
        return ProgramOutcome::Programmed;
    }

private:
    // Sends the packet in the session, then awaits the answer numbered `number` + 1; `verify`
    // also compares its checksum.
    ProgramOutcome SendPacket(std::uint32_t number, bool verify, int retries) {
        if (!session_.WriteData()) return ProgramOutcome::WriteFailed;
        session_.LogWriteData();
        // Must come before the comparison, which starts with the answer already in the session.
        if (!session_.ReadDataAndCheckPackNo(number + 1, retries)) return ProgramOutcome::NoAnswer;
        if (!verify) return ProgramOutcome::Programmed;
        switch (session_.ChecksumVerify()) {
            case AnswerCheck::Matched:
                return ProgramOutcome::Programmed;
            case AnswerCheck::ZeroSum:
                return ProgramOutcome::PacketSumZero;
            case AnswerCheck::Mismatch:
                break;
        }
        return ProgramOutcome::PacketSumMismatch;
    }

    IspSession& session_;
    clocks::Clock& clock_;
    std::span<const std::uint8_t> image_;
    const ProgressStep& progress_;
    job::CancelToken cancel_;
};

// Compares the whole-image checksum in the last packet's answer with the expected one.
bool FinalChecksumVerify(const IspSession& session, clocks::Clock& clock, std::uint32_t expected) {
    job::LogSink& log = session.log();
    // Only 16 bits come back, so `expected` must already be reduced to 16 bits; a larger value
    // never matches.
    const unsigned finalChecksum = LoadLe16(session.in().data() + kFinalChecksumAt);
    const std::string compared = Format("finalChecksum: %04x, CKSUM_FROMFTP: %04x", finalChecksum,
                                        static_cast<unsigned>(expected));
    if (finalChecksum == expected) {
        log.Take({words::kImageChecksum, LogKind::Verified, compared});
        clock.Sleep(kAfterFinalChecksum);
        log.Take({words::kProgramming, LogKind::Done, "Transfered A code, Done !"});
        return true;
    }
    log.Take({words::kImageChecksum, LogKind::Error, compared});
    // Flushed so that the log file shows the failure as soon as the run ends.
    log.Flush();
    return false;
}

}  // namespace

ProgramOutcome ProgramImage(IspSession& session, std::span<const std::uint8_t> image,
                            std::uint32_t expectedChecksum, const ProgressStep& progress,
                            job::CancelToken cancel) {
    session.log().Take(
        {{}, LogKind::Total, Format("dataTotalLen:%ld", static_cast<long>(image.size()))});
    // Restarts the count whatever an earlier run left, since Transfer numbers its packets from a
    // fixed 3.
    session.SetPacketNumber(1);
    if (!session.SyncPackNo()) return ProgramOutcome::SyncFailed;
    // SyncPackNo only sends; its answer must be read here, or it would still be waiting when the
    // first packet's answer is due.
    if (!session.ReadDataAndCheckPackNo(2)) return ProgramOutcome::NoAnswer;
    const ProgramOutcome sent = Transfer(session, session.clock(), image, progress, cancel).Send();
    if (sent == ProgramOutcome::Cancelled) {
        session.log().Take(
            {words::kProgramming, LogKind::Error, "Cancelled, the image is incomplete"});
    }
    // After any failure the session may hold no final answer, so the whole-image sum is not looked
    // at.
    if (sent != ProgramOutcome::Programmed) return sent;
    return FinalChecksumVerify(session, session.clock(), expectedChecksum)
               ? ProgramOutcome::Programmed
               : ProgramOutcome::FinalChecksumMismatch;
}

}  // namespace firmware

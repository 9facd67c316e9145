// The boot loader's answers as the ISP protocol handles them: the wait for an answer's packet
// number, the per-packet checksum comparison and a whole programming run with its final
// whole-image checksum, over any sequence of answers. The session's pauses take no time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "firmware/isp/isp_session.h"
#include "firmware/isp/program_image.h"
#include "fuzz/fuzz_check.h"
#include "testing/no_pauses.h"

namespace {

constexpr std::size_t kHeaderBytes =
    4 + firmware::kIspPacketSize;  // awaited number, expected sum, packet
constexpr std::uint8_t kReadTimesOut = 0x01;

// Plays the answers of the input in order. Once they are used up the boot loader is stuck: it
// repeats its last answer for ever (an empty report if it never sent one).
class PlayedBootLoader final : public firmware::BootLoaderChannel {
public:
    explicit PlayedBootLoader(std::span<const std::uint8_t> script) : script_(script) {}

    bool Open() override { return true; }
    bool Write(std::span<const std::uint8_t> report) override {
        FUZZ_CHECK(report.size() == firmware::kIspReportSize);
        return true;
    }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        FUZZ_CHECK(report.size() == firmware::kIspReportSize);
        ++reads_;
        if (next_ + firmware::kIspReportSize <= script_.size()) {
            const auto chunk = script_.subspan(next_, firmware::kIspReportSize);
            next_ += firmware::kIspReportSize;
            // Byte 0 of a chunk, where the report's identifier travels, says whether the read
            // times out.
            if (chunk[0] & kReadTimesOut) return hid::ReadStatus::TimedOut;
            std::memcpy(last_, chunk.data() + 1, firmware::kIspPacketSize);
        }
        // The packet (64 bytes) copied apart from the identifier byte: the sanitizer checks a
        // copy of up to 64 bytes in a few steps, a longer one at many times the cost, and a
        // stuck boot loader is read hundreds of times in a run.
        report[0] = 0;
        std::memcpy(report.data() + 1, last_, firmware::kIspPacketSize);
        return hid::ReadStatus::Received;
    }
    unsigned long reads() const { return reads_; }

private:
    std::span<const std::uint8_t> script_;
    std::size_t next_ = 0;
    std::uint8_t last_[firmware::kIspPacketSize] = {};  // the last answer's packet
    unsigned long reads_ = 0;
};

// The most reads one wait for an answer makes.
constexpr unsigned long kMostReadsPerWait = firmware::kEraseReadRetry + firmware::kStaleAnswerLimit;

}  // namespace

// Input: the awaited packet number (2 bytes, little-endian), the expected whole-image checksum
// (2 bytes), the 64-byte packet the answers answer (also the image of the programming run),
// then 65-byte chunks, one per read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    PlayedBootLoader bootLoader(std::span(data + kHeaderBytes, size - kHeaderBytes));
    NoPauses clock;
    firmware::IspSession session(bootLoader, clock, job::NullLog());

    const std::uint16_t awaited = firmware::LoadLe16(data);
    if (session.ReadDataAndCheckPackNo(awaited)) {
        FUZZ_CHECK(firmware::LoadLe16(session.in().data() + 5) == awaited);
    }
    // However the boot loader behaves, the wait ends.
    FUZZ_CHECK(bootLoader.reads() <=
               static_cast<unsigned long>(firmware::kReadRetry + firmware::kStaleAnswerLimit));

    session.out().fill(0);
    std::memcpy(session.out().data() + 1, data + 4, firmware::kIspPacketSize);
    const unsigned long readsBefore = bootLoader.reads();
    if (session.ChecksumVerify() == firmware::AnswerCheck::Matched) {
        FUZZ_CHECK(firmware::LoadLe16(session.in().data() + 1) ==
                   firmware::SumBytes(session.out().data() + 1, firmware::kIspPacketSize));
    }
    // At most one read after each of the ten comparisons.
    FUZZ_CHECK(bootLoader.reads() - readsBefore <=
               static_cast<unsigned long>(firmware::kChecksumCompares));

    // A whole run over what is left: the synchronisation, the first packet and the last one.
    const std::uint16_t expected = firmware::LoadLe16(data + 2);
    int lastStep = 0;
    const unsigned long readsBeforeRun = bootLoader.reads();
    const firmware::ProgramOutcome outcome = firmware::ProgramImage(
        session, std::span(data + 4, firmware::kIspPacketSize), expected, [&lastStep](int step) {
            FUZZ_CHECK(step >= lastStep && step <= firmware::kLastProgressStep);
            lastStep = step;
        });
    if (outcome == firmware::ProgramOutcome::Programmed) {
        FUZZ_CHECK(firmware::LoadLe16(session.in().data() + 9) == expected);
    }
    FUZZ_CHECK(bootLoader.reads() - readsBeforeRun <=
               3 * kMostReadsPerWait + static_cast<unsigned long>(firmware::kChecksumCompares));
    return 0;
}

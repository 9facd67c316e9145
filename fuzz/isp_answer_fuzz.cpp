// The boot loader's answers as the ISP protocol handles them: the wait for an answer's packet
// number, the per-packet checksum comparison and the final whole-image checksum, over any
// sequence of answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/fuzz_check.h"
#include "hid/hid.h"
#include "updater/download/ftp_download.h"
#include "updater/isp/isp.h"
#include "updater/isp/update_acode.h"
#include "updater/log/error_box.h"

namespace {

constexpr std::size_t kHeaderBytes = 4 + kIspPacketSize;  // awaited number, expected sum, packet
constexpr std::uint8_t kReadFails = 0x01;

// Plays the answers of the input in order. Once they are used up the boot loader is stuck: it
// repeats its last answer for ever (an empty report if it never sent one).
class ScriptedBootLoader {
public:
    explicit ScriptedBootLoader(std::span<const std::uint8_t> script) : script_(script) {}

    bool Read(std::uint8_t* report, std::size_t length) {
        FUZZ_CHECK(length == kIspReportSize);
        ++reads_;
        if (next_ + kIspReportSize <= script_.size()) {
            const auto chunk = script_.subspan(next_, kIspReportSize);
            next_ += kIspReportSize;
            // Byte 0 of a chunk, where the report's identifier travels, says whether the read
            // fails.
            if (chunk[0] & kReadFails) return false;
            last_[0] = 0;
            std::copy(chunk.begin() + 1, chunk.end(), last_ + 1);
        }
        std::memcpy(report, last_, kIspReportSize);
        return true;
    }
    unsigned long reads() const { return reads_; }

private:
    std::span<const std::uint8_t> script_;
    std::size_t next_ = 0;
    std::uint8_t last_[kIspReportSize] = {};
    unsigned long reads_ = 0;
};

}  // namespace

// Input: the awaited packet number (2 bytes, little-endian), the expected whole-image checksum
// (2 bytes), the 64-byte packet the answers answer, then 65-byte chunks, one per read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    static const bool quiet = [] {
        SetMessageBoxPresenter([](const MessageBoxRequest&) { return 1; });
        return true;
    }();
    (void)quiet;

    ScriptedBootLoader bootLoader(std::span(data + kHeaderBytes, size - kHeaderBytes));
    SetIspAnswerSource([&bootLoader](std::uint8_t* report, std::size_t length) {
        return bootLoader.Read(report, length);
    });

    const std::uint16_t awaited = LoadLe16(data);
    if (ReadDataAndCheckPackNo(awaited)) {
        FUZZ_CHECK(LoadLe16(inReport + 5) == awaited);
    }
    // However the boot loader behaves, the wait ends.
    FUZZ_CHECK(bootLoader.reads() <= static_cast<unsigned long>(kReadRetry + kStaleAnswerLimit));

    std::memset(outReport, 0, kOutReportSize);
    std::memcpy(outReport + 1, data + 4, kIspPacketSize);
    const unsigned long readsBefore = bootLoader.reads();
    const bool verified = ChecksumVerify();
    // At most one read after each of the ten comparisons.
    FUZZ_CHECK(bootLoader.reads() - readsBefore <= static_cast<unsigned long>(kChecksumCompares));
    if (verified) FUZZ_CHECK(LoadLe16(inReport + 1) == SumBytes(outReport + 1, kIspPacketSize));

    CKSUM_FROMFTP = LoadLe16(data + 2);
    FUZZ_CHECK(FinalChecksumVerify() == (LoadLe16(inReport + 9) == CKSUM_FROMFTP));
    LogReadData();

    SetIspAnswerSource(nullptr);
    return 0;
}

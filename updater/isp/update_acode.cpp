#include "updater/isp/update_acode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "hid/hid.h"
#include "updater/download/ftp_download.h"
#include "updater/isp/isp.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"

namespace {

// Character positions (0-based) of a record: ':', byte count, address, type, data.
constexpr std::size_t kCountAt = 1;
constexpr std::size_t kTypeAt = 7;
constexpr std::size_t kDataAt = 9;

// Report offsets of the first packet's fields.
constexpr std::size_t kNumberAt = 5;
constexpr std::size_t kPayloadAt = 9;
constexpr std::size_t kTotalLengthAt = kPayloadAt + 4;
constexpr std::size_t kFirstImageAt = kPayloadAt + 8;
constexpr std::size_t kFinalChecksumAt = 9;

// The image byte whose packet is marked in the log, where a 16-bit offset would wrap.
constexpr std::size_t kMarkedImageByte = 65535;

constexpr std::chrono::milliseconds kAfterFirstPacket{10};
constexpr std::chrono::milliseconds kAfterFinalChecksum{5};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hex digits at `at`, or -1.
int HexByte(const std::string& line, std::size_t at) {
    const int high = HexDigit(line[at]);
    const int low = HexDigit(line[at + 1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// One line as a text-mode stream yields it: CR LF read as LF, the line feed kept. False at the
// end of the file.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in.eof()) line += '\n';
    return true;
}

HexImage Unreadable(std::size_t line, std::string error) {
    HexImage image;
    image.status = HexImage::Status::Unreadable;
    image.line = line;
    image.error = std::move(error);
    return image;
}

bool IsDataRecord(const std::string& line) {
    return line.size() > kTypeAt + 1 && line[kTypeAt] == '0' && line[kTypeAt + 1] == '0';
}

// Sends outReport, then awaits the answer numbered `number` + 1; `verify` also compares its
// checksum.
bool SendPacket(std::uint32_t number, bool verify) {
    if (!WriteData()) return false;
    LogWriteData();
    if (!ReadDataAndCheckPackNo(number + 1)) return false;
    return !verify || ChecksumVerify();
}

// One CMD_UPDATE_ACODE transfer of `image`, the boot loader's packet numbers synchronised;
// its last answer stays in inReport.
bool SendImage(const std::vector<std::uint8_t>& image) {
    const std::uint32_t total = static_cast<std::uint32_t>(image.size());

    // The first packet carries the total length and up to 48 bytes, zero-filled.
    std::uint32_t number = 3;
    std::memset(outReport, 0, kIspReportSize);
    StoreLe32(outReport + 1, CMD_UPDATE_ACODE);
    StoreLe16(outReport + kNumberAt, number);
    StoreLe32(outReport + kTotalLengthAt, total);
    std::size_t sent = std::min<std::size_t>(kFirstPacketImageBytes, total);
    std::copy_n(image.begin(), sent, outReport + kFirstImageAt);
    if (!SendPacket(number, true)) return false;
    std::this_thread::sleep_for(kAfterFirstPacket);
    std::memset(outReport, 0, kIspReportSize);

    // Continuation packets fill all 56 payload bytes; command and bytes 6-7 stay 0.
    while (total - sent >= kContinuationImageBytes) {
        number += 2;
        StoreLe16(outReport + kNumberAt, number);
        if (sent <= kMarkedImageByte && kMarkedImageByte < sent + kContinuationImageBytes) {
            LogWrite("(IDX65535)");
        }
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(sent), kContinuationImageBytes,
                    outReport + kPayloadAt);
        if (!SendPacket(number, true)) return false;
        sent += kContinuationImageBytes;
        STATUS_OF_PNG =
            std::min<std::int32_t>(static_cast<std::int32_t>(sent * 20 / total), kLastProgressStep);
        PumpMessages();
    }

    // The last packet is always sent, with the 0 to 55 bytes that are left.
    number += 2;
    std::memset(outReport, 0, kIspReportSize);
    StoreLe16(outReport + kNumberAt, number);
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(sent), image.end(),
              outReport + kPayloadAt);
    if (!SendPacket(number, false)) return false;
    LogReadData();
    g_packno = static_cast<std::int32_t>(number + 2);
    return true;
}

}  // namespace

bool FinalChecksumVerify() {
    const unsigned finalChecksum = LoadLe16(inReport + kFinalChecksumAt);
    const unsigned expected = CKSUM_FROMFTP;
    if (finalChecksum == expected) {
        LogPrintf(
            "<font color=#1E90FF><h1>[FinalChecksumVerify] finalChecksum: %04x, "
            "CKSUM_FROMFTP: %04x</font>\n",
            finalChecksum, expected);
        std::this_thread::sleep_for(kAfterFinalChecksum);
        LogWrite("<h1><font color=#1E90FF>[updateAcode] Transfered A code, Done !</font></h1>\n");
        return true;
    }
    LogPrintf(
        "<font color=#FF0000>[FinalChecksumVerify][ERROR] finalChecksum: %04x, "
        "CKSUM_FROMFTP: %04x</font>\n",
        finalChecksum, expected);
    ErrorBox("ERROR", "Final checksum error!");
    LogFlush();
    return false;
}

HexImage ReadHexImage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        HexImage image;
        image.status = HexImage::Status::CannotOpen;
        return image;
    }
    HexImage image;
    std::string line;
    for (std::size_t number = 1; ReadLine(in, line); ++number) {
        PumpMessages();
        if (line.size() > kMaxHexLineLength) {
            return Unreadable(number,
                              "longer than " + std::to_string(kMaxHexLineLength) + " characters");
        }
        if (!IsDataRecord(line)) {
            LogPrintf(
                "<font color=#9F88FF>[updateAcode] line: %s=> This line is no data, skip</font>\n",
                LogEscape(line).c_str());
            continue;
        }
        const int count = HexByte(line, kCountAt);
        if (count < 0) return Unreadable(number, "the byte count is not a hexadecimal number");
        if (line.size() < kDataAt + 2 * static_cast<std::size_t>(count)) {
            return Unreadable(number, "the byte count is longer than the line");
        }
        if (image.bytes.size() + static_cast<std::size_t>(count) > kMaxImageSize) {
            return Unreadable(number,
                              "the image grows beyond " + std::to_string(kMaxImageSize) + " bytes");
        }
        for (int i = 0; i < count; ++i) {
            const int byte = HexByte(line, kDataAt + 2 * static_cast<std::size_t>(i));
            if (byte < 0) return Unreadable(number, "a data byte is not a hexadecimal number");
            image.bytes.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return image;
}

int updateAcode() {
    const HexImage image = ReadHexImage(kFirmwareFileName);
    if (image.status == HexImage::Status::CannotOpen) {
        ErrorBox("ERROR", "Fail to load \".\\tmp.hex\"");
        return 0;
    }
    if (image.status == HexImage::Status::Unreadable) {
        // Nothing of a file that could not be read whole is programmed.
        const std::string text = std::string(kFirmwareFileName) + " line " +
                                 std::to_string(image.line) + ": " + image.error;
        LogPrintf("<font color=#FF0000>[updateAcode][ERROR] %s</font>\n", text.c_str());
        ErrorBox("ERROR", text.c_str());
        return 0;
    }
    return ProgramImage(image.bytes) == ProgramOutcome::Programmed ? 1 : 0;
}

ProgramOutcome ProgramImage(const std::vector<std::uint8_t>& image) {
    LogPrintf(" <b>dataTotalLen:%ld</b>\n", static_cast<long>(image.size()));
    SetProgressBarPos(0);

    g_packno = 1;
    if (!syncPackNo() || !ReadDataAndCheckPackNo(2) || !SendImage(image)) {
        return ProgramOutcome::Failed;
    }
    return FinalChecksumVerify() ? ProgramOutcome::Programmed : ProgramOutcome::ChecksumMismatch;
}

// The boot loader's in-system-programming protocol: 64-byte packets, one per 65-byte report
// (identifier 0) in each direction, over the slot aCodeDevice and the buffers outReport and
// inReport of the HID transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr std::uint32_t CMD_UPDATE_ACODE = 0xA0;
inline constexpr std::uint32_t CMD_SYNC_PACKNO = 0xA4;
inline constexpr std::uint32_t CMD_GET_VERSION = 0xA6;
inline constexpr std::uint32_t CMD_RUN_APROM = 0xAB;

// One packet, and the report that carries it behind its identifier byte.
inline constexpr std::size_t kIspPacketSize = 64;
inline constexpr std::size_t kIspReportSize = kIspPacketSize + 1;

// Failed reads one ReadDataAndCheckPackNo accepts, 1 ms apart. With the transport's read
// time-out of 20 ms a silent boot loader is given up after about 10.5 s, which leaves room for
// the flash erase it does before answering the first packet of a transfer. A converter that
// has gone fails every read at once, so the same count ends in about half a second.
inline constexpr int kReadRetry = 500;
// Answers with another packet number one ReadDataAndCheckPackNo passes over before it gives up:
// a boot loader that keeps sending reports but never the awaited answer must not hold the
// window for ever. A working one sends at most a few such answers (those ChecksumVerify did not
// read).
inline constexpr int kStaleAnswerLimit = 500;
// Checksum comparisons of one ChecksumVerify, each but the last followed by a fresh read.
inline constexpr int kChecksumCompares = 10;

// Little-endian fields of packets and frames.
inline void StoreLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void StoreLe32(std::uint8_t* at, std::uint32_t value) {
    StoreLe16(at, value);
    StoreLe16(at + 2, value >> 16);
}
inline std::uint16_t LoadLe16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
inline std::uint32_t LoadLe32(const std::uint8_t* at) {
    return LoadLe16(at) | static_cast<std::uint32_t>(LoadLe16(at + 2)) << 16;
}

// The host's number for its next packet; 1 at start.
extern std::int32_t g_packno;

// Unsigned sum of `length` bytes; 0 for a length of 0 or less.
std::uint32_t SumBytes(const std::uint8_t* bytes, long length);

// Writes the 65 bytes of outReport to aCodeDevice; logs a failure.
bool WriteData();

// Opens the boot loader into aCodeDevice and sends CMD_SYNC_PACKNO with g_packno, which then
// advances. The answer is left for the caller to read.
bool syncPackNo();

// Reads answers into inReport until one carries `pkNo` in its bytes 4-5 (16 bits); gives up
// after kReadRetry failed reads or kStaleAnswerLimit answers with another number. The matching
// answer stays in inReport.
bool ReadDataAndCheckPackNo(std::uint32_t pkNo);

// Checks the answer's checksum against the sum of the packet in outReport, reading again
// between comparisons; a mismatch after kChecksumCompares comparisons shows an error box.
bool ChecksumVerify();

// Sends `command` with g_packno and reads one answer without checking it; g_packno advances
// when both succeeded.
bool SendCmdAndRead(std::uint32_t command);

// Makes the boot loader in aCodeDevice (opened by the caller) start the application: takes the
// boot loader's packet count from its answer to CMD_GET_VERSION, then sends CMD_RUN_APROM.
void RunApRom();

// Where the reads of this protocol take their answers from: ReadReport of kIspReportSize bytes
// on aCodeDevice, unless a harness binds a source of its own to feed answers without a device
// (the fuzz targets). An empty source restores the device.
using IspAnswerSource = std::function<bool(std::uint8_t* report, std::size_t length)>;
void SetIspAnswerSource(IspAnswerSource source);

// Hex dumps of outReport and of the 65 report bytes of inReport.
void LogWriteData();
void LogReadData();

// The boot loader's in-system-programming protocol: 64-byte packets, one per 65-byte report
// (identifier 0) in each direction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace firmware {

inline constexpr std::uint32_t CMD_UPDATE_ACODE = 0xA0;
inline constexpr std::uint32_t CMD_SYNC_PACKNO = 0xA4;
inline constexpr std::uint32_t CMD_GET_VERSION = 0xA6;
inline constexpr std::uint32_t CMD_RUN_APROM = 0xAB;

// One packet, and the report that carries it behind its identifier byte.
inline constexpr std::size_t kIspPacketSize = 64;
inline constexpr std::size_t kIspReportSize = kIspPacketSize + 1;
// Offsets in a report (the packet follows the identifier byte): the packet's number, and what
// follows it.
inline constexpr std::size_t kNumberAt = 5;
inline constexpr std::size_t kPayloadAt = 9;

// Failed reads one wait for an answer accepts, 1 ms apart. With the transport's read time-out
// of 20 ms a silent boot loader is given up after about 10.5 s. A converter that has gone fails
// every read at once, so the same count ends in about half a second.
inline constexpr int kReadRetry = 500;
// The same for the answer to the first packet of a transfer, which the boot loader sends only
// once it has erased the application flash: about 31.5 s.
inline constexpr int kEraseReadRetry = 1500;
// Answers with another packet number one wait passes over before it gives up: a boot loader
// that keeps sending reports but never the awaited answer must not hold the window for ever. A
// working one sends at most a few such answers (those a checksum comparison did not read).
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

// Unsigned sum of `length` bytes; 0 for a length of 0 or less. The checksum of ISP packets and
// of the application's frames.
std::uint32_t SumBytes(const std::uint8_t* bytes, long length);

}  // namespace firmware

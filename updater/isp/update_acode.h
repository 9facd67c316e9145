// The firmware image: read from an Intel HEX file, then programmed into the converter's
// application flash through the boot loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The largest image the application flash takes.
inline constexpr std::size_t kMaxImageSize = 0x40000;
// Longest line read, its line end included.
inline constexpr std::size_t kMaxHexLineLength = 1023;

// Bytes of the first packet's image field and of a continuation packet's payload.
inline constexpr std::size_t kFirstPacketImageBytes = 48;
inline constexpr std::size_t kContinuationImageBytes = 56;

struct HexImage {
    enum class Status { Ok, CannotOpen, Unreadable };
    Status status = Status::Ok;
    // The data records' bytes in file order; its size is dataTotalLen.
    std::vector<std::uint8_t> bytes;
    // Unreadable: the 1-based line at fault and what is wrong with it.
    std::size_t line = 0;
    std::string error;
};

// Reads the data records of `file` (record type "00" in characters 8-9) and concatenates their
// bytes, whatever their load addresses; every other line is logged as skipped. Drains the
// message queue once per line. A data record that cannot be read whole, a line longer than
// kMaxHexLineLength or an image over kMaxImageSize makes the whole file unreadable.
HexImage ReadHexImage(const std::filesystem::path& file);

// How one programming run ended.
enum class ProgramOutcome {
    Programmed,        // the boot loader's whole-image checksum equals CKSUM_FROMFTP
    Failed,            // no boot loader, or a packet was not written, answered or accepted
    ChecksumMismatch,  // every packet went through but the whole-image checksum differs
};

// Compares the whole-image checksum in the last packet's answer (inReport) with CKSUM_FROMFTP;
// a mismatch is logged, shown in an error box and flushes the log.
bool FinalChecksumVerify();

// Programs `image` (the bytes ReadHexImage yields) into the boot loader and checks the boot
// loader's whole-image checksum against CKSUM_FROMFTP. Writes the progress steps into
// STATUS_OF_PNG; reports failures in its own log lines and boxes.
ProgramOutcome ProgramImage(const std::vector<std::uint8_t>& image);

// Reads "tmp.hex" of the current folder and programs it with ProgramImage. Returns 1 on
// success, 0 on any failure, after its own log lines and boxes.
int updateAcode();

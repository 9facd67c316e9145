// The firmware image as an Intel HEX file carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/job.h"

namespace firmware {

// The largest image the application flash takes.
inline constexpr std::size_t kMaxImageSize = 0x40000;
// Longest line read, its line end included.
inline constexpr std::size_t kMaxHexLineLength = 1023;
// Largest file read: the largest image written one byte to a record with CR LF line ends takes
// 15 bytes a byte (3.75 MiB); what the download accepts from the server.
inline constexpr std::uintmax_t kMaxHexFileBytes = 8 * 1024 * 1024;

struct HexImage {
    enum class Status { Ok, CannotOpen, Unreadable };
    Status status = Status::Ok;
    // The data records' bytes in file order.
    std::vector<std::uint8_t> bytes;
    // Unreadable: the 1-based line at fault and what is wrong with it.
    std::size_t line = 0;
    std::string error;
};

// Whether the lines that are no data record are written to the log as skipped.
enum class SkippedLines { Logged, Quiet };

// Reads the data records of `file` (record type "00" in characters 8-9) and concatenates their
// bytes, whatever their load addresses; every other line is skipped, and logged to `log` unless
// Quiet. Runs on the caller's thread and drains no queue: a window reads through a job.
// A data record that cannot be read whole, a line longer than kMaxHexLineLength, a file over
// kMaxHexFileBytes or an image over kMaxImageSize makes the whole file unreadable; neither a
// long line nor a large file is read further than its limit.
HexImage ReadHexImage(const std::filesystem::path& file, job::LogSink& log,
                      SkippedLines skipped = SkippedLines::Logged);

}  // namespace firmware

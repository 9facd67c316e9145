// tessel's firmware commands: the converter's identities, the download and the update, on the
// same core as updater. Each returns an exit status (cli/exit_codes.h); results go to standard
// output, messages and progress to standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "job/job.h"

namespace cli {

struct FetchOptions {
    bool beta = false;
    std::string host;                 // "HOST" or "HOST:PORT"; empty: the TESSEL_FTP_HOST setting
    std::filesystem::path dir = ".";  // where "tmp.hex" (and a beta information file) land
};

struct FlashOptions {
    std::filesystem::path file;  // an Intel HEX file, unless `fetch` or `cached`
    std::uint16_t checksum = 0;  // the whole-image checksum `file` must give
    bool fetch = false;          // download the firmware and its checksum first
    FetchOptions fetchOptions;
    // Take the firmware and its checksum from the firmware store: this version, or the newest
    // when empty.
    std::optional<std::string> cached;
    double waitSeconds = 60;  // for the boot loader to appear
};

// "0x" or "0X" and one to four hexadecimal digits.
std::optional<std::uint16_t> ParseChecksum(std::string_view text);

// The converter's identities present now, one line each: name, vendor:product, device path.
int ListConverters();
// Downloads the firmware as the updater does, keeps it in the firmware store and prints its
// version and checksum. What the download logs goes to `log`.
int FetchFirmware(const FetchOptions& options, job::LogSink& log);
// The firmware store's trusted entries, newest first: version, checksum, download date and
// firmware file; what it passes over, and why, on standard error.
int ListStoredFirmware();
// Waits for the boot loader, programs the image, checks the whole-image checksum and, only when
// it matched, restarts the converter's application.
// Every step is logged to `log`, the download's too.
int FlashFirmware(const FlashOptions& options, job::LogSink& log);

}  // namespace cli

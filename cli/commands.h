// The commands of tessel, on the same core libraries as updater and Savelink. Each returns an
// exit status (cli/exit_codes.h); results go to standard output, messages and progress to
// standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct FetchOptions {
    bool beta = false;
    std::string host;                 // "HOST" or "HOST:PORT"; empty: the TESSEL_FTP_HOST setting
    std::filesystem::path dir = ".";  // where "tmp.hex" (and a beta information file) land
};

struct FlashOptions {
    std::filesystem::path file;  // an Intel HEX file, unless `fetch`
    std::uint16_t checksum = 0;  // the whole-image checksum `file` must give
    bool fetch = false;          // download the firmware and its checksum first
    FetchOptions fetchOptions;
    double waitSeconds = 60;  // for the boot loader to appear
};

struct CardOptions {
    std::filesystem::path file;
    double waitSeconds = 0;  // for the converter's memory-card mode to appear
    bool force = false;      // load: write a file that fails its check
    bool backup = true;      // load: back the card up first
};

// "0x" or "0X" and one to four hexadecimal digits.
std::optional<std::uint16_t> ParseChecksum(std::string_view text);

// Routes the core libraries' message boxes to standard error.
void PrintBoxesToStandardError();

// The converter's identities present now, one line each: name, vendor:product, device path.
int ListConverters();
// Downloads the firmware as the updater does and prints its version and checksum.
int FetchFirmware(const FetchOptions& options);
// Waits for the boot loader, programs the image, checks the whole-image checksum and, only when
// it matched, restarts the converter's application.
int FlashFirmware(const FlashOptions& options);
// Reads the memory card into a save file (byte order by the file's extension).
int SaveCard(const CardOptions& options);
// Writes a save file to the memory card: checks the file, backs the card up, writes it and
// reads it back.
int LoadCard(const CardOptions& options);

}  // namespace cli

// Firmware taken from this computer rather than straight from the server: an information line
// (the server's one-line format) that vouches for an Intel HEX file. Both are checked before
// anything is programmed; the checksum the converter must report always comes from the line,
// never from the image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/isp/hex_image.h"

// The largest firmware file read from this computer: the largest the HEX reader reads.
inline constexpr std::uintmax_t kMaxFirmwareFileBytes = firmware::kMaxHexFileBytes;

// What a checked information line names.
struct FirmwareInfo {
    std::string line;     // the line as read, its line end included
    std::string version;  // empty when the line names none
    std::uint32_t checksum = 0;
    std::string firmwareName;  // the firmware field without its line end
};

// A firmware ready to be programmed: the HEX file and the line that vouches for it.
struct LocalFirmware {
    FirmwareInfo info;
    std::filesystem::path hexFile;
};

// Checks a line for what programming needs: no control character but its line end, a checksum
// field and a firmware field. The problem in words, or none with `info` filled in.
std::optional<std::string> CheckInfoLine(std::string_view line, FirmwareInfo& info);

// The first line of the information file `file`, which must be a regular file (a folder or a
// pipe would never end a read). None with the problem in words.
std::optional<std::string> ReadInfoFileLine(const std::filesystem::path& file,
                                            std::string& problem);

// Whether `file` is a firmware that can be programmed: a regular file, not a symbolic link, of
// at most kMaxFirmwareFileBytes, that reads whole as an image with data. The problem in words
// (naming the file by its name only), or none.
std::optional<std::string> CheckFirmwareHex(const std::filesystem::path& file);

// Whether `name` stays beside the file it is named in: no folder, no "." or "..", no drive.
bool IsPlainFileName(std::string_view name);

struct LocalFirmwareResult {
    std::optional<LocalFirmware> firmware;
    std::string problem;  // why there is none, in words for the user
};

// An information file that the user chose, and the firmware it names, which must lie beside it.
LocalFirmwareResult ReadInformationFile(const std::filesystem::path& infoFile);

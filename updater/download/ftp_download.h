// The firmware download: the information file and the firmware image it names, fetched from
// the maker's FTP server into the process's working folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Results of the download, written by the download worker before it publishes DL_OK.
inline constexpr std::size_t kFtpHexVerSize = 12;
extern char FTP_HEX_VER[kFtpHexVerSize];  // the version field, empty until found
extern std::uint32_t CKSUM_FROMFTP;       // the expected whole-image checksum, 0 until found

// Server layout and local names.
inline constexpr char kRemoteInfoFolder[] = "/vavededir/CORVAN_Tessel_Converter/";
inline constexpr char kInfoFileName[] = "CORVAN_Tessel_Converter.txt";
inline constexpr char kBetaInfoFileName[] = "CORVAN_Tessel_Converter_BETA.txt";
inline constexpr char kFirmwareFileName[] = "tmp.hex";
inline constexpr int kDefaultFtpPort = 21;

struct FtpServerAddress {
    std::string host;
    int port = kDefaultFtpPort;
};

// "host" or "host:port" (a host name or IPv4 address of letters, digits, '.', '-' and '_';
// a decimal port 1..65535). None for anything else.
std::optional<FtpServerAddress> ParseFtpHost(std::string_view setting);

// The environment variable TESSEL_FTP_HOST, or the build's default when it is unset or empty.
std::string FtpHostSetting();

// Bounds on every exchange with the server. The defaults are the program's.
struct FtpLimits {
    // TCP connect, greeting and login.
    std::chrono::seconds connectTimeout{15};
    // Longest wait for any one reply of the server.
    std::chrono::seconds responseTimeout{30};
    // A transfer slower than stallBytesPerSecond for stallTime is abandoned.
    std::chrono::seconds stallTime{30};
    long stallBytesPerSecond = 1;
    // Longest time for one file, connection included.
    std::chrono::seconds fileTimeout{600};
    // Bytes accepted for one file: a 256 KiB image as Intel HEX is about 720 KiB.
    std::uint64_t maxFileBytes = 8 * 1024 * 1024;
};

// Fetches the information file (the beta one when g_variantBeta) and the firmware it names into
// the current folder, the firmware as "tmp.hex"; neither local file is replaced when it exists.
// Stores FTP_HEX_VER and CKSUM_FROMFTP as found. In local-files mode (g_variantMP) nothing is
// fetched or deleted and the information file in the folder is read. Returns 1 when the
// information line names a firmware file (whether or not that file arrived), else 0. A server
// that cannot be reached is reported in an error box without owner window.
int FtpDownload(const FtpLimits& limits = FtpLimits{});

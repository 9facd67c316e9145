// The firmware download: the information file and the firmware image it names, fetched from
// the maker's FTP server into a folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "job/job.h"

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

struct DownloadRequest {
    std::string server;            // "host" or "host:port", as FtpHostSetting() gives it
    std::filesystem::path folder;  // where the information file and "tmp.hex" land
    bool beta = false;             // the beta information file instead of the normal one
    bool localFiles = false;       // nothing fetched: the folder's information file is read
    FtpLimits limits;
};

// What a download reports progress on (job::Progress::stage): the file being fetched, `done`
// counting its bytes so far (`total` stays 0: the server is not asked for sizes).
enum class DownloadStage { InformationFile, Firmware };

struct DownloadResult {
    // The information line names a firmware file (whether or not that file arrived).
    bool found = false;
    // The server could not be reached or the session not started: why, in words for the user.
    std::optional<std::string> connectionError;
    // What the information line gave; a field that was not found stays empty.
    std::optional<std::string> version;  // at most kMaxVersionLength characters
    std::optional<std::uint32_t> checksum;
    std::string infoLine;            // the first line as read, line end included
    std::filesystem::path firmware;  // where the firmware is ("tmp.hex" in the folder)
    // A cancel ended the download: nothing found, nothing it fetched left in the folder.
    bool cancelled = false;
    // Why nothing was found (set exactly when `found` is false), with what the download was
    // doing.
    std::optional<job::Error> error;
};

// Fetches the information file and the firmware it names into the request's folder, the
// firmware as "tmp.hex"; neither local file is replaced when it exists. With localFiles nothing
// is fetched or deleted and the folder's information file is read. Shows and logs nothing: a
// server that cannot be reached is a connectionError for the caller to tell. A job: `progress`
// hears of every piece received; `cancel` ends the exchange under way at once, and the download
// then ends as a failure does, with no firmware file of its own left behind.
DownloadResult FtpDownload(const DownloadRequest& request, const job::ProgressSink& progress,
                           job::CancelToken cancel);

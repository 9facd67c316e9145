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

#include "diagnostic_log/error_box.h"
#include "job/job.h"

namespace firmware {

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

    // The information file this request reads.
    const char* InfoFileName() const { return beta ? kBetaInfoFileName : kInfoFileName; }
};

// What a download reports progress on (job::Progress::stage): the file being fetched, `done`
// counting its bytes so far (`total` stays 0: the server is not asked for sizes).
enum class DownloadStage { InformationFile, Firmware };

// A download whose information line named a firmware file (whether or not that file arrived:
// a missing one shows when the image is read).
struct Download {
    std::string infoLine;  // the first line as read, line end included
    // What the line gave besides the firmware's name; a field that was not found stays empty.
    std::optional<std::string> version;  // at most kMaxVersionLength characters
    std::optional<std::uint32_t> checksum;
    std::filesystem::path firmware;  // where the firmware is ("tmp.hex" in the folder)
};

// Fetches the information file and the firmware it names into the request's folder, the
// firmware as "tmp.hex"; neither local file is replaced when it exists. With localFiles nothing
// is fetched or deleted and the folder's information file is read. A job: the context's progress
// hears of every piece received, its cancel ends the exchange under way at once (the download
// then fails as cancelled, with no firmware file of its own left behind), and its log takes the
// platform's own words for a server that cannot be reached. The failures are worded as
// download_words.h says; those the window shows in a box are told through `tell` (none: told to
// no one) before the download returns.
job::Result<Download> FtpDownload(const DownloadRequest& request, const job::Context& context,
                                  const diagnostic_log::BoxPresenter& tell = {});

}  // namespace firmware

#include "updater/download/ftp_download.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "updater/download/info_line.h"

namespace {

// ASCII only, whatever locale the program runs in.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostCharacter(char c) {
    return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_';
}

// Every byte but the unreserved ones as %XX, '/' included, so that the decoded URL path is
// exactly `path` and nothing in it (';type=', '?', '#', "..") changes what the URL means.
std::string PercentEncode(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
    return encoded;
}

void DeleteInfoFiles(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / kInfoFileName, ignored);
    std::filesystem::remove(folder / kBetaInfoFileName, ignored);
}

// Where a file's bytes go, with the cap on how many are accepted.
struct Sink {
    std::FILE* file;
    std::uint64_t written;
    std::uint64_t limit;
};

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->written + bytes > sink->limit) return 0;  // aborts the transfer
    sink->written += bytes;
    return std::fwrite(data, 1, bytes, sink->file);
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// One logged-in FTP connection, reused for every file.
class FtpSession {
public:
    explicit FtpSession(const FtpLimits& limits) : limits_(limits) {}

    // Connects to `server` ("host" or "host:port") and logs in anonymously. On failure returns
    // the reason in words for the user.
    std::optional<std::string> Connect(const std::string& server) {
        const std::optional<FtpServerAddress> address = ParseFtpHost(server);
        if (!address) {
            return "The firmware server setting TESSEL_FTP_HOST is not \"host\" or "
                   "\"host:port\": \"" +
                   server + "\"";
        }
        static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (globalInit == CURLE_OK) curl_.reset(curl_easy_init());
        if (!curl_) return "The Internet session could not be started.";
        base_ = "ftp://" + address->host + ":" + std::to_string(address->port) + "/";
        Configure();

        // The login folder without a transfer: connects, logs in and leaves the connection open.
        curl_easy_setopt(curl_.get(), CURLOPT_URL, base_.c_str());
        curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 1L);
        const CURLcode result = curl_easy_perform(curl_.get());
        curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
        if (result != CURLE_OK) return error_[0] != '\0' ? error_ : curl_easy_strerror(result);
        return std::nullopt;
    }

    // Downloads the file at `serverPath` (relative to the login folder unless it starts with
    // '/') into `local`. An existing local file is left alone and nothing is fetched; a failed
    // or cut-off transfer leaves no local file. Returns whether the file was stored.
    bool Fetch(std::string_view serverPath, const std::filesystem::path& local) {
        if (serverPath.empty() || serverPath.ends_with('/')) return false;  // names a folder
        std::FILE* file = std::fopen(local.c_str(), "wbx");
        if (file == nullptr) return false;
        Sink sink{file, 0, limits_.maxFileBytes};
        const std::string url = base_ + PercentEncode(serverPath);
        curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink);
        const CURLcode result = curl_easy_perform(curl_.get());
        const bool closed = std::fclose(file) == 0;
        if (result != CURLE_OK || !closed) {
            std::error_code ignored;
            std::filesystem::remove(local, ignored);
            return false;
        }
        return true;
    }

private:
    void Configure() {
        CURL* curl = curl_.get();
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // RETR with the whole path: the name is used as written, without changing folders.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(limits_.connectTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(limits_.responseTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits_.stallBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(limits_.stallTime.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits_.fileTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
    }

    FtpLimits limits_;
    std::unique_ptr<CURL, CurlCleanup> curl_;
    std::string base_;
    char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace

std::optional<FtpServerAddress> ParseFtpHost(std::string_view setting) {
    FtpServerAddress address;
    std::string_view host = setting;
    if (const std::size_t colon = setting.find(':'); colon != std::string_view::npos) {
        host = setting.substr(0, colon);
        const std::string_view port = setting.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            !std::isdigit(static_cast<unsigned char>(port[0])) || address.port < 1 ||
            address.port > 65535) {
            return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        if (!IsHostCharacter(c)) return std::nullopt;
    }
    address.host = std::string(host);
    return address;
}

std::string FtpHostSetting() {
    const char* value = std::getenv("TESSEL_FTP_HOST");
    return value != nullptr && value[0] != '\0' ? value : TESSEL_FTP_HOST_DEFAULT;
}

DownloadResult FtpDownload(const DownloadRequest& request) {
    const std::filesystem::path& folder = request.folder;
    const char* infoName = request.beta ? kBetaInfoFileName : kInfoFileName;
    DownloadResult result;
    result.firmware = folder / kFirmwareFileName;

    FtpSession session(request.limits);
    if (!request.localFiles) {
        DeleteInfoFiles(folder);
        result.connectionError = session.Connect(request.server);
        if (result.connectionError) return result;
        // Not checked: a missing information file shows when it is opened below.
        session.Fetch(std::string(kRemoteInfoFolder) + infoName, folder / infoName);
    }

    std::optional<std::string> line;
    if (std::FILE* info = std::fopen((folder / infoName).c_str(), "r")) {
        line = ReadInfoLine(info);
        std::fclose(info);
    }
    const InfoFields fields = line ? ParseInfoLine(*line) : InfoFields{};
    result.infoLine = line.value_or("");
    result.version = fields.version;
    result.checksum = fields.checksum;

    result.found = fields.firmware.has_value();
    if (result.found && !request.localFiles) {
        if (const std::optional<std::string> path = FirmwareFieldName(*fields.firmware)) {
            // Not checked: a missing "tmp.hex" is reported when the image is loaded.
            session.Fetch(*path, result.firmware);
        } else {
            result.found = false;
        }
    }

    if (!request.localFiles) {
        if (result.found) {
            std::error_code ignored;
            std::filesystem::remove(folder / kInfoFileName, ignored);  // the beta copy stays
        } else {
            DeleteInfoFiles(folder);
        }
    }
    return result;
}

#include "updater/download/ftp_download.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "updater/download/info_line.h"
#include "updater/download/variants.h"
#include "updater/log/error_box.h"

char FTP_HEX_VER[kFtpHexVerSize] = {};
std::uint32_t CKSUM_FROMFTP = 0;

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

// The firmware name as a server path: a trailing line end (LF or CR LF) is not part of it, and
// a name with any other control character is refused.
std::optional<std::string> FirmwarePath(std::string_view field) {
    if (field.ends_with('\n')) {
        field.remove_suffix(1);
        if (field.ends_with('\r')) field.remove_suffix(1);
    }
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    }
    return std::string(field);
}

void DeleteInfoFiles() {
    std::remove(kInfoFileName);
    std::remove(kBetaInfoFileName);
}

void ShowConnectionError(const std::string& text) {
    PresentMessageBox({BoxIcon::Error, "", text, false});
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

    // Connects and logs in anonymously. On failure shows the reason in an error box without
    // owner window and returns false.
    bool Connect() {
        const std::string setting = FtpHostSetting();
        const std::optional<FtpServerAddress> address = ParseFtpHost(setting);
        if (!address) {
            ShowConnectionError(
                "The firmware server setting TESSEL_FTP_HOST is not \"host\" or "
                "\"host:port\": \"" +
                setting + "\"");
            return false;
        }
        static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (globalInit == CURLE_OK) curl_.reset(curl_easy_init());
        if (!curl_) {
            ShowConnectionError("The Internet session could not be started.");
            return false;
        }
        base_ = "ftp://" + address->host + ":" + std::to_string(address->port) + "/";
        Configure();

        // The login folder without a transfer: connects, logs in and leaves the connection open.
        curl_easy_setopt(curl_.get(), CURLOPT_URL, base_.c_str());
        curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 1L);
        const CURLcode result = curl_easy_perform(curl_.get());
        curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
        if (result != CURLE_OK) {
            ShowConnectionError(error_[0] != '\0' ? error_ : curl_easy_strerror(result));
            return false;
        }
        return true;
    }

    // Downloads the file at `serverPath` (relative to the login folder unless it starts with
    // '/') into `localName`. An existing local file is left alone and nothing is fetched; a
    // failed or cut-off transfer leaves no local file. Returns whether the file was stored.
    bool Fetch(std::string_view serverPath, const char* localName) {
        if (serverPath.empty() || serverPath.ends_with('/')) return false;  // names a folder
        std::FILE* file = std::fopen(localName, "wbx");
        if (file == nullptr) return false;
        Sink sink{file, 0, limits_.maxFileBytes};
        const std::string url = base_ + PercentEncode(serverPath);
        curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink);
        const CURLcode result = curl_easy_perform(curl_.get());
        const bool closed = std::fclose(file) == 0;
        if (result != CURLE_OK || !closed) {
            std::remove(localName);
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

int FtpDownload(const FtpLimits& limits) {
    const bool localFiles = g_variantMP != 0;
    const char* infoName = g_variantBeta != 0 ? kBetaInfoFileName : kInfoFileName;

    FtpSession session(limits);
    if (!localFiles) {
        DeleteInfoFiles();
        if (!session.Connect()) return 0;
        // Not checked: a missing information file shows when it is opened below.
        session.Fetch(std::string(kRemoteInfoFolder) + infoName, infoName);
    }

    std::optional<std::string> line;
    if (std::FILE* info = std::fopen(infoName, "r")) {
        line = ReadInfoLine(info);
        std::fclose(info);
    }
    const InfoFields fields = line ? ParseInfoLine(*line) : InfoFields{};
    if (fields.version) {
        const std::size_t length = fields.version->copy(FTP_HEX_VER, kFtpHexVerSize - 1);
        FTP_HEX_VER[length] = '\0';
    }
    if (fields.checksum) CKSUM_FROMFTP = *fields.checksum;

    bool found = fields.firmware.has_value();
    if (found && !localFiles) {
        if (const std::optional<std::string> path = FirmwarePath(*fields.firmware)) {
            // Not checked: a missing "tmp.hex" is reported when the image is loaded.
            session.Fetch(*path, kFirmwareFileName);
        } else {
            found = false;
        }
    }

    if (!localFiles) {
        if (found) {
            std::remove(kInfoFileName);  // the beta copy stays
        } else {
            DeleteInfoFiles();
        }
    }
    return found ? 1 : 0;
}

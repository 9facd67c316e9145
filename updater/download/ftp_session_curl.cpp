// The FTP session through libcurl.
#include <curl/curl.h>

#include "updater/download/ftp_session.h"

namespace {

// Every byte but the unreserved ones as %XX, '/' included, so that the decoded URL path is
// exactly `path` and nothing in it (';type=', '?', '#', "..") changes what the URL means.
std::string PercentEncode(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
    return encoded;
}

using Receiver = std::function<bool(std::span<const char>)>;

std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t bytes = size * count;
    // Any other count than the one given aborts the transfer.
    return (*static_cast<const Receiver*>(user))(std::span<const char>(data, bytes)) ? bytes : 0;
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

struct FtpSession::State {
    FtpLimits limits;
    std::unique_ptr<CURL, CurlCleanup> curl;
    std::string base;
    char error[CURL_ERROR_SIZE] = {};

    void Configure() {
        CURL* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // RETR with the whole path: the name is used as written, without changing folders.
        curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(limits.connectTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(limits.responseTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(limits.stallTime.count()));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.fileTimeout.count()));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Receive);
    }
};

FtpSession::FtpSession(const FtpLimits& limits) : state_(std::make_unique<State>()) {
    state_->limits = limits;
}

FtpSession::~FtpSession() = default;

std::optional<std::string> FtpSession::Connect(const FtpServerAddress& server) {
    State& state = *state_;
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (globalInit == CURLE_OK) state.curl.reset(curl_easy_init());
    if (!state.curl) return "The Internet session could not be started.";
    state.base = "ftp://" + server.host + ":" + std::to_string(server.port) + "/";
    state.Configure();

    // The login folder without a transfer: connects, logs in and leaves the connection open.
    curl_easy_setopt(state.curl.get(), CURLOPT_URL, state.base.c_str());
    curl_easy_setopt(state.curl.get(), CURLOPT_NOBODY, 1L);
    const CURLcode result = curl_easy_perform(state.curl.get());
    curl_easy_setopt(state.curl.get(), CURLOPT_NOBODY, 0L);
    if (result != CURLE_OK) {
        return state.error[0] != '\0' ? state.error : curl_easy_strerror(result);
    }
    return std::nullopt;
}

bool FtpSession::Retrieve(const std::string& serverPath, const Receiver& receive) {
    State& state = *state_;
    const std::string url = state.base + PercentEncode(serverPath);
    curl_easy_setopt(state.curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(state.curl.get(), CURLOPT_WRITEDATA, &receive);
    return curl_easy_perform(state.curl.get()) == CURLE_OK;
}

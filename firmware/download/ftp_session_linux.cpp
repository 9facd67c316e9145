// The FTP session through libcurl, driven through a multi handle: its wait for the network is
// woken at once by a cancel, so a cancelled call ends without waiting for the next reply.
#include <curl/curl.h>

#include "firmware/download/ftp_session.h"

namespace firmware {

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

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The longest wait for the network between two looks at the transfer; a cancel wakes it sooner.
constexpr int kPollMs = 1000;

}  // namespace

struct FtpSession::State {
    FtpLimits limits;
    job::CancelToken cancel;
    // Declared after the multi handle, so that it is cleaned up first.
    std::unique_ptr<CURLM, CurlMultiCleanup> multi;
    std::unique_ptr<CURL, CurlCleanup> curl;
    std::string base;
    char error[CURL_ERROR_SIZE] = {};

    // curl_easy_perform, but ended by a cancel as soon as it is asked.
    CURLcode Perform() {
        CURLM* handles = multi.get();
        if (curl_multi_add_handle(handles, curl.get()) != CURLM_OK) return CURLE_FAILED_INIT;
        const std::stop_callback wake(cancel, [handles] { curl_multi_wakeup(handles); });
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int running = 1;
        while (running != 0 && !cancel.stop_requested()) {
            if (curl_multi_perform(handles, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(handles, &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            if (running != 0) curl_multi_poll(handles, nullptr, 0, kPollMs, nullptr);
        }
        curl_multi_remove_handle(handles, curl.get());
        return cancel.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : result;
    }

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

FtpSession::FtpSession(const FtpLimits& limits, job::CancelToken cancel)
    : state_(std::make_unique<State>()) {
    state_->limits = limits;
    state_->cancel = std::move(cancel);
}

FtpSession::~FtpSession() = default;

std::optional<std::string> FtpSession::Connect(const FtpServerAddress& server) {
    State& state = *state_;
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (globalInit == CURLE_OK) {
        state.multi.reset(curl_multi_init());
        state.curl.reset(curl_easy_init());
    }
    if (!state.multi || !state.curl) return "The Internet session could not be started.";
    state.base = "ftp://" + server.host + ":" + std::to_string(server.port) + "/";
    state.Configure();

    // The login folder without a transfer: connects, logs in and leaves the connection open.
    curl_easy_setopt(state.curl.get(), CURLOPT_URL, state.base.c_str());
    curl_easy_setopt(state.curl.get(), CURLOPT_NOBODY, 1L);
    const CURLcode result = state.Perform();
    curl_easy_setopt(state.curl.get(), CURLOPT_NOBODY, 0L);
    if (result == CURLE_ABORTED_BY_CALLBACK) return "The download was cancelled.";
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
    return state.Perform() == CURLE_OK;
}

}  // namespace firmware

// The FTP session through WinINet, the system's own FTP client. Its time-out options bound each
// connect and reply; a watchdog thread bounds what they may not (a greeting that never comes, a
// transfer that stalls or runs past the file's time) by closing the session's root handle, the
// documented way to end a blocking WinINet call from another thread. A cancel closes it the same
// way, from the thread that cancels.
#include <windows.h>
// After windows.h:
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "firmware/download/ftp_session.h"

namespace firmware {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        words.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), bytes,
                            nullptr, nullptr);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    }
    LocalFree(text);
    if (words.empty()) words = "Internet error " + std::to_string(code);
    // The server's last reply says more than "extended error".
    if (code == ERROR_INTERNET_EXTENDED_ERROR || code == ERROR_INTERNET_LOGIN_FAILURE) {
        DWORD error = 0;
        char reply[512] = "";
        DWORD replyLength = sizeof reply;
        if (InternetGetLastResponseInfoA(&error, reply, &replyLength) && replyLength > 0) {
            std::string said(reply, replyLength < sizeof reply ? replyLength : sizeof reply - 1);
            while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
            words += " (" + said + ")";
        }
    }
    return words;
}

// Closes the root handle when the call it watches runs past its deadline, or when a transfer
// receives fewer than stallBytesPerSecond × stallTime bytes within stallTime.
class Watchdog {
public:
    Watchdog(HINTERNET root, const FtpLimits& limits)
        : root_(root), limits_(limits), thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Watches a call (or a transfer, with `stalls`) that must end within `limit`.
    void Arm(std::chrono::seconds limit, bool stalls) {
        {
            const std::lock_guard lock(mutex_);
            armed_ = true;
            stalls_ = stalls;
            deadline_ = Clock::now() + limit;
            windowStart_ = Clock::now();
            windowBytes_ = 0;
        }
        changed_.notify_all();
    }
    void Received(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        windowBytes_ += bytes;
    }
    void Disarm() {
        const std::lock_guard lock(mutex_);
        armed_ = false;
    }
    // Closes the root handle now, unless that was done already.
    void Close() {
        const std::lock_guard lock(mutex_);
        if (fired_) return;
        fired_ = true;
        InternetCloseHandle(root_);
    }
    // Whether it closed the root handle: the session's handles are then gone.
    bool Fired() {
        const std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!armed_ || fired_) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            bool late = now >= deadline_;
            Clock::time_point next = deadline_;
            if (stalls_) {
                const Clock::time_point windowEnd = windowStart_ + limits_.stallTime;
                if (now >= windowEnd) {
                    const auto wanted = static_cast<std::uint64_t>(limits_.stallBytesPerSecond) *
                                        static_cast<std::uint64_t>(limits_.stallTime.count());
                    late = late || windowBytes_ < wanted;
                    windowStart_ = now;
                    windowBytes_ = 0;
                }
                next = std::min(next, windowStart_ + limits_.stallTime);
            }
            if (late) {
                lock.unlock();
                Close();
                lock.lock();
                continue;
            }
            changed_.wait_until(lock, next);
        }
    }

    HINTERNET root_;
    FtpLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool armed_ = false;
    bool stalls_ = false;
    bool fired_ = false;
    Clock::time_point deadline_;
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
    std::thread thread_;  // last: starts once the rest is set
};

void SetTimeout(HINTERNET handle, DWORD option, std::chrono::seconds limit) {
    DWORD milliseconds = static_cast<DWORD>(limit.count() * 1000);
    InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds);
}

}  // namespace

struct FtpSession::State {
    FtpLimits limits;
    job::CancelToken cancel;
    HINTERNET root = nullptr;
    HINTERNET connection = nullptr;
    std::unique_ptr<Watchdog> watchdog;
    std::optional<std::stop_callback<std::function<void()>>> closeOnCancel;
    bool fired = false;  // the watchdog, or a cancel, closed the root handle

    ~State() {
        closeOnCancel.reset();
        watchdog.reset();
        // After the watchdog closed the root, its children went with it.
        if (root != nullptr && !fired) {
            if (connection != nullptr) InternetCloseHandle(connection);
            InternetCloseHandle(root);
        }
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
    state.root = InternetOpenW(L"Tessel", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (state.root == nullptr) return "The Internet session could not be started.";
    SetTimeout(state.root, INTERNET_OPTION_CONNECT_TIMEOUT, state.limits.connectTimeout);
    SetTimeout(state.root, INTERNET_OPTION_RECEIVE_TIMEOUT, state.limits.responseTimeout);
    SetTimeout(state.root, INTERNET_OPTION_SEND_TIMEOUT, state.limits.responseTimeout);
    SetTimeout(state.root, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, state.limits.stallTime);
    state.watchdog = std::make_unique<Watchdog>(state.root, state.limits);
    state.closeOnCancel.emplace(state.cancel,
                                [watchdog = state.watchdog.get()] { watchdog->Close(); });

    state.watchdog->Arm(state.limits.connectTimeout, false);
    // No user name: anonymous, with the address WinINet gives as the password.
    state.connection =
        InternetConnectA(state.root, server.host.c_str(), static_cast<INTERNET_PORT>(server.port),
                         nullptr, nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    const DWORD error = GetLastError();
    state.watchdog->Disarm();
    state.fired = state.watchdog->Fired();
    if (state.cancel.stop_requested()) return "The download was cancelled.";
    if (state.fired) return "The server did not answer in time.";
    if (state.connection == nullptr) return ErrorText(error);
    return std::nullopt;
}

bool FtpSession::Retrieve(const std::string& serverPath,
                          const std::function<bool(std::span<const char>)>& receive) {
    State& state = *state_;
    if (state.connection == nullptr || state.watchdog->Fired()) return false;
    Watchdog& watchdog = *state.watchdog;
    // Asking for the file waits for three replies (TYPE, PASV, RETR), each within the reply
    // time; then the data may not stall.
    watchdog.Arm(3 * state.limits.responseTimeout, false);
    HINTERNET file = FtpOpenFileA(state.connection, serverPath.c_str(), GENERIC_READ,
                                  FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
    watchdog.Arm(state.limits.fileTimeout, true);
    bool complete = false;
    bool reading = file != nullptr && !watchdog.Fired();
    while (reading) {
        char buffer[16384];
        DWORD count = 0;
        if (!InternetReadFile(file, buffer, sizeof buffer, &count)) break;
        if (count == 0) {
            complete = true;
            break;
        }
        watchdog.Received(count);
        reading = receive(std::span<const char>(buffer, count));
    }
    watchdog.Disarm();
    state.fired = watchdog.Fired();
    if (file != nullptr && !state.fired) InternetCloseHandle(file);
    return complete && !state.fired;
}

}  // namespace firmware

// One logged-in FTP connection of the platform's own client, reused for every file of a download:
// ftp_session_linux.cpp (libcurl) or ftp_session_windows.cpp (WinINet). Both keep FtpLimits'
// bounds on the connection, on every reply, on a stalled transfer and on the whole file, and end
// the call under way as soon as the cancel token asks; the size cap is the caller's, who counts
// what it receives.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "firmware/download/ftp_download.h"
#include "job/job.h"

namespace firmware {

class FtpSession {
public:
    FtpSession(const FtpLimits& limits, job::CancelToken cancel);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Connects to `server` and logs in anonymously (passive mode). On failure (a cancel included)
    // returns the reason in words for the user.
    std::optional<std::string> Connect(const FtpServerAddress& server);

    // Retrieves the file at `serverPath` in binary, the name used as written (relative to the
    // login folder unless it starts with '/'; no change of folder), handing its bytes to `receive`
    // as they arrive; `receive` returns false to end the transfer. Whether the whole file came
    // (never after a cancel).
    bool Retrieve(const std::string& serverPath,
                  const std::function<bool(std::span<const char>)>& receive);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace firmware

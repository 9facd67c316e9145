// The server runs under the system's Python, outside the virtual converter's emulation, and is
// ended with SIGTERM.
#include <signal.h>
#include <sys/wait.h>

#include "testing/ftp_server.h"
#include "testing/helper_process.h"

FtpServerProcess::FtpServerProcess(const std::filesystem::path& root,
                                   const std::vector<std::string>& options)
    : root_(root), portFile_(root.parent_path() / (root.filename().string() + ".port")) {
    std::vector<std::string> args = {"/usr/bin/python3", TESSEL_FTP_SERVER_SCRIPT, "--root",
                                     root.string()};
    args.insert(args.end(), options.begin(), options.end());
    // StartHelper truncates the port file as it opens it for the server's output, so a PORT line
    // of an earlier run is not kept.
    process_ = StartHelper(args, portFile_);
    // After a failed start process_ is 0, and waiting would only use up the 20 s.
    if (process_ > 0) port_ = AwaitPort();
}

std::string FtpServerProcess::PathForServer(const std::filesystem::path& path) {
    return path.string();
}

FtpServerProcess::~FtpServerProcess() {
    if (process_ > 0) {
        kill(static_cast<pid_t>(process_), SIGTERM);
        // Reaps the server, so that no zombie stays, and waits for its end before its output file
        // is removed.
        waitpid(static_cast<pid_t>(process_), nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(portFile_, ignored);
}

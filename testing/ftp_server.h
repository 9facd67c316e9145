// The test FTP server (ftp_server.py, a real pyftpdlib server) serving a folder on 127.0.0.1 at
// a free port, for as long as the object lives; and the demo firmware it may serve.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/helper_process.h"

class FtpServerProcess {
public:
    FtpServerProcess(const std::filesystem::path& root,
                     const std::vector<std::string>& options = {})
        : portFile_(root.parent_path() / (root.filename().string() + ".port")) {
        std::vector<std::string> args = {"/usr/bin/python3", TESSEL_FTP_SERVER_SCRIPT, "--root",
                                         root.string()};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = StartHelper(args, portFile_);
        if (pid_ > 0) port_ = AwaitPort();
    }
    ~FtpServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove(portFile_, ignored);
    }
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // The "PORT <n>" line the server prints once it listens; 0 if none comes within 20 s.
    int AwaitPort() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(portFile_);
            const std::string text{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
            int port = 0;
            if (text.find('\n') != std::string::npos &&
                std::sscanf(text.c_str(), "PORT %d", &port) == 1) {
                return port;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    std::filesystem::path portFile_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// The demo firmware (scripts/demo-firmware) under `root`: its information file and Intel HEX
// firmware as the server serves them; returns the image's bytes (empty if the script failed).
inline std::vector<std::uint8_t> MakeDemoFirmware(const std::filesystem::path& root) {
    const std::filesystem::path image = root.parent_path() / (root.filename().string() + ".bin");
    if (RunHelper({"/usr/bin/python3", TESSEL_DEMO_FIRMWARE_SCRIPT, root.string(),
                   image.string()}) != 0) {
        return {};
    }
    std::ifstream file(image, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

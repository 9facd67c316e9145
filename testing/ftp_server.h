// The test FTP server (ftp_server.py, a real pyftpdlib server) serving a folder on 127.0.0.1 at
// a free port, for as long as the object lives. Started and ended the platform's way: one file
// per platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class FtpServerProcess {
public:
    FtpServerProcess(const std::filesystem::path& root,
                     const std::vector<std::string>& options = {});
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    int port() const { return port_; }
    // A local path as the server names it in its options (under wine: the Unix path that wine
    // maps it to).
    static std::string PathForServer(const std::filesystem::path& path);
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // The "PORT <n>" line the server prints once it listens; 0 if none comes within 20 s.
    int AwaitPort() const;

    std::filesystem::path root_;
    std::filesystem::path portFile_;
    // The platform's own: a process id on Linux; on Windows the number of its stop file.
    std::intptr_t process_ = 0;
    int port_ = 0;
};

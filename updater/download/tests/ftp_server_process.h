// The test FTP server (ftp_server.py, a real pyftpdlib server) serving a folder on 127.0.0.1 at
// a free port, for as long as the object lives.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// POSIX has the program declare this itself; passing it to posix_spawn gives the server the test's
// own environment.
extern char** environ;

// Construction blocks until the server has reported its port or the wait has failed. Failure
// throws nothing here: port() then stays 0, so a test has to look at it before using host().
class FtpServerProcess {
public:
    FtpServerProcess(const std::filesystem::path& root,
                     const std::vector<std::string>& options = {}) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        std::vector<std::string> args = {"/usr/bin/python3", TESSEL_FTP_SERVER_SCRIPT, "--root",
                                         root.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change or go away before
        // the spawn. The list has to end with a null pointer.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, a server that dies early ends the read at once
        // instead of leaving it to time out.
        close(pipeFds[1]);
        if (pid_ > 0) port_ = ReadPort(pipeFds[0]);
        close(pipeFds[0]);
    }
    ~FtpServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting after the signal reaps the child, so no zombie remains and the server is
            // gone when the destructor returns.
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // The "PORT <n>" line the server prints once it listens; 0 if none comes within 10 s.
    static int ReadPort(int fd) {
        std::string text;
        pollfd waitFor{fd, POLLIN, 0};
        char c;
        while (text.find('\n') == std::string::npos && poll(&waitFor, 1, 10000) == 1 &&
               read(fd, &c, 1) == 1) {
            text.push_back(c);
        }
        int port = 0;
        return std::sscanf(text.c_str(), "PORT %d", &port) == 1 ? port : 0;
    }

    pid_t pid_ = 0;
    int port_ = 0;
};

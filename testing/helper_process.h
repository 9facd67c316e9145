// Helper programs of tests (the FTP server, the demo firmware script), started outside the
// virtual converter's emulation: a test that runs under tessel-sim passes its preload library on
// to every child, and a Python interpreter has no business with emulated devices.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// Starts `args` with this process's environment minus the emulation's, its standard output
// into `output` (when given); the process id, or 0.
inline pid_t StartHelper(std::vector<std::string> args, const std::filesystem::path& output = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*entry, "UMOCKDEV_DIR=", 13) != 0) {
            environment.emplace_back(*entry);
        }
    }
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& text : strings) list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string outputPath = output.string();
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `args` to its end; its exit status, or -1.
inline int RunHelper(std::vector<std::string> args) {
    const pid_t pid = StartHelper(std::move(args));
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "cli/interrupt.h"

namespace cli {

namespace {

// Written by the signal handler, read by the watcher: a write to a pipe is one of the few
// things a handler may do, and the watcher thread may then do the rest.
int g_pipe[2] = {-1, -1};
constexpr char kInterrupted = 'i';
constexpr char kQuit = 'q';

void OnSignal(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &kInterrupted, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

struct StopOnInterrupt::Platform {
    struct sigaction previous[std::size(kSignals)] = {};
    std::jthread watcher;
};

StopOnInterrupt::StopOnInterrupt() : platform_(std::make_unique<Platform>()) {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;  // Ctrl-C then ends the program, as without
    platform_->watcher = std::jthread([this] {
        char byte = 0;
        while (true) {
            const ssize_t got = read(g_pipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || byte == kQuit) return;
            source_.request_stop();
        }
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &platform_->previous[i]);
    }
}

StopOnInterrupt::~StopOnInterrupt() {
    if (g_pipe[1] < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &platform_->previous[i], nullptr);
    }
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &kQuit, 1);
    platform_->watcher.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace cli

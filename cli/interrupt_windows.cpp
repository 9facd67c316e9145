#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace cli {

namespace {

// The console runs its handlers on a thread of their own, where asking a stop_source to stop
// is safe.
std::atomic<std::stop_source*> g_source{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (std::stop_source* source = g_source.load()) source->request_stop();
    return TRUE;
}

}  // namespace

struct StopOnInterrupt::Platform {};

StopOnInterrupt::StopOnInterrupt() : platform_(std::make_unique<Platform>()) {
    g_source = &source_;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopOnInterrupt::~StopOnInterrupt() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_source = nullptr;
}

}  // namespace cli

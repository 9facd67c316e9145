#include <windows.h>

#include <mutex>

#include "cli/interrupt.h"

namespace cli {

namespace {

// The console runs its handlers on a thread of their own, where asking a stop_source to stop
// is safe; the lock keeps a handler under way from outliving the source it asks.
std::mutex g_lock;
std::stop_source* g_source = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const std::lock_guard lock(g_lock);
    if (g_source != nullptr) g_source->request_stop();
    return TRUE;
}

}  // namespace

struct StopOnInterrupt::Platform {};

StopOnInterrupt::StopOnInterrupt() : platform_(std::make_unique<Platform>()) {
    {
        const std::lock_guard lock(g_lock);
        g_source = &source_;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopOnInterrupt::~StopOnInterrupt() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    const std::lock_guard lock(g_lock);
    g_source = nullptr;
}

}  // namespace cli

#include "sim/main_loop_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace sim {

namespace {

// The work waits in a queue with a lock of its own rather than in GLib's, whose futexes
// ThreadSanitizer cannot see. The queue is never destroyed: umockdev's thread may still hand
// work over while the process ends.
struct MainLoopWork {
    std::mutex lock;
    std::deque<std::function<void()>> pending;
};

MainLoopWork& PendingWork() {
    static auto* work = new MainLoopWork;
    return *work;
}

}  // namespace

void RunOnMainLoop(std::function<void()> work) {
    {
        const std::lock_guard lock(PendingWork().lock);
        PendingWork().pending.push_back(std::move(work));
    }
    // One call per queued piece of work, each taking the oldest.
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
            std::function<void()> next;
            {
                const std::lock_guard lock(PendingWork().lock);
                next = std::move(PendingWork().pending.front());
                PendingWork().pending.pop_front();
            }
            next();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace sim

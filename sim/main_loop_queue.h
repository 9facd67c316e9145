// umockdev answers the program on a thread of its own. Everything that touches a device's state
// is handed over to the harness's main loop (GLib's default context), in the order it arrived.
#pragma once

#include <functional>

namespace sim {

// Runs `work` on the main loop, after all work handed over before it.
void RunOnMainLoop(std::function<void()> work);

}  // namespace sim

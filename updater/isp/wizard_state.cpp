/*
 * Keeps the wizard state and passes bar positions to one replaceable hook.
 */
#include "updater/isp/wizard_state.h"

#include <utility>

std::int32_t STATUS_OF_PNG = GUI_SAY_DOWNLOAD;

namespace {

// Built on first use, whatever the static initialisation order.
std::function<void(int)>& ProgressBarHook() {
    static std::function<void(int)> hook;
    return hook;
}

}  // namespace

void SetProgressBarPos(int position) {
    if (ProgressBarHook()) ProgressBarHook()(position);
}

void SetProgressBarHook(std::function<void(int)> hook) {
    ProgressBarHook() = std::move(hook);
}

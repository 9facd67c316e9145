// What every command of tessel prints with: messages on standard error, text from outside made
// safe for a terminal, and the wait for a converter that is not there yet.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "diagnostic_log/error_box.h"
#include "job/job.h"

namespace cli {

// "tessel: " and the message, on a line of its own.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside shown on a terminal: control characters could move the cursor or change
// the terminal's state, so anything but printable ASCII is shown as '?'.
std::string Printable(std::string_view text);
// Text from a card (a save's name, a description) shown on a terminal as UTF-8: only control
// characters (C0, DEL and C1) are shown as '?'.
std::string TerminalText(std::string_view text);

// The boxes updater would show, as messages: "tessel: CAPTION: TEXT".
int PrintBox(const diagnostic_log::MessageBoxRequest& request);

// Asks `present` until it says yes, `waitSeconds` have passed on `clock` or `stop` is requested;
// asks at least once. Tells once, when it has to wait, what it waits for.
bool WaitFor(double waitSeconds, const char* what, const std::function<bool()>& present,
             job::CancelToken stop = {}, clocks::Clock& clock = clocks::SystemClock());

}  // namespace cli

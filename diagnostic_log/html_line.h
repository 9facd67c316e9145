// The one place that knows how updater's diagnostic log looks: an event as the HTML line the
// log has always held, its colour by kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "job/log_sink.h"

namespace diagnostic_log {

// The longest line the log holds, its terminator included, as the original program's line
// buffer had it.
inline constexpr std::size_t kLineSize = 256;

// The log file's first line, which makes a browser show what follows as it was written.
inline constexpr std::string_view kFirstLine = "<pre>\n";

// The event's line, its line end included (a Mark has none). The tags stand in square
// brackets, side by side, and the text follows after a space; '<' and '&' in any of them are
// written as entities, so text from outside shows as it came and adds no markup. A line that
// does not fit kLineSize is cut to 255 characters, the last of them made a line feed so the next
// line starts fresh.
std::string HtmlLine(const job::LogEvent& event);

}  // namespace diagnostic_log

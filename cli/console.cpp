/*
 * Writes messages to standard error, cleans text for display and polls for a device. Error ends a
 * progress line under way before it prints, and PrintBox goes through Error to get the same.
 */
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>

#include "cli/progress.h"

namespace cli {

namespace {

// How often a missing converter is looked for again while waiting.
constexpr std::chrono::milliseconds kPollInterval{250};

}  // namespace

// Adds the newline itself. Outside text belongs in the arguments, as a % inside `format` would be
// taken as a conversion.
void Error(const char* format, ...) {
    EndProgressLine();
    std::fputs("tessel: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Bytes from 0x80 up are caught whether char is signed (they are negative) or unsigned
        // (they exceed 0x7E).
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return shown;
}

std::string TerminalText(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8 the C1 controls are C2 80 to C2 9F. Such a pair becomes a single '?', while C2
        // A9 passes unchanged.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) ++i;
        shown += c < 0x20 || c == 0x7F || c1 ? '?' : static_cast<char>(c);
    }
    return shown;
}

int PrintBox(const diagnostic_log::MessageBoxRequest& request) {
    Error("%s: %s", request.caption.empty() ? "error" : request.caption.c_str(),
          request.text.c_str());
    return 1;
}

bool WaitFor(double waitSeconds, const char* what, const std::function<bool()>& present,
             job::CancelToken stop, clocks::Clock& clock) {
    if (present()) return true;
    if (waitSeconds <= 0) return false;
    std::fprintf(stderr, "Waiting up to %g s for %s ...\n", waitSeconds, what);
    const clocks::Clock::TimePoint deadline =
        clock.Now() + std::chrono::duration_cast<clocks::Clock::TimePoint::duration>(
                          std::chrono::duration<double>(waitSeconds));
    // Sleeping comes before asking, so a wait of 0.1 s still sleeps 250 ms and asks once more. A
    // stop is noticed only between polls.
    while (clock.Now() < deadline && !stop.stop_requested()) {
        clock.Sleep(kPollInterval);
        if (present()) return true;
    }
    return false;
}

}  // namespace cli

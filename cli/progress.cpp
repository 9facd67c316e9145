/*
 * Redraws one line after a carriage return on a terminal, and elsewhere writes a new line when a
 * higher tenth is reached; a single flag records that a drawn line is still open, so that
 * EndProgressLine can end it before other text comes.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

constexpr int kBarWidth = 40;

// A bar's line is drawn and not yet ended.
bool g_lineOpen = false;

}  // namespace

Progress::Progress(std::string label)
    : label_(std::move(label)), terminal_(isatty(STDERR_FILENO) == 1) {}

void Progress::Update(std::size_t done, std::size_t total) {
    if (total == 0) return;
    const int percent = static_cast<int>(std::min(done, total) * 100 / total);
    if (terminal_) {
        // If a message closed the line, the same percentage is drawn again below it.
        if (percent == shown_ && g_lineOpen) return;
        shown_ = percent;
        const int filled = percent * kBarWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, '.').c_str(), percent);
        std::fflush(stderr);
        g_lineOpen = true;
        return;
    }
    // 37% gives 3 and prints 30%; a jump from 12% to 58% prints 50% alone.
    const int tenth = percent / 10;
    if (tenth <= shown_) return;
    shown_ = tenth;
    std::fprintf(stderr, "%s: %d%%\n", label_.c_str(), tenth * 10);
}

void Progress::Finish() {
    if (terminal_) EndProgressLine();
}

void JobProgress::Update(const job::Progress& progress) {
    if (!bar_ || progress.stage != stage_) {
        // Destroying the old bar ends its line before the next is drawn.
        bar_.reset();
        stage_ = progress.stage;
        bar_.emplace(label_(stage_));
    }
    bar_->Update(progress.done, progress.total);
}

void EndProgressLine() {
    if (!g_lineOpen) return;
    std::fputc('\n', stderr);
    g_lineOpen = false;
}

}  // namespace cli

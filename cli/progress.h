// Progress of a long transfer on standard error: a bar redrawn in place on a terminal, and a
// plain line for every tenth otherwise, so that the output of a script stays readable.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "job/job.h"

namespace cli {

class Progress {
public:
    // Draws a bar when standard error is a terminal.
    explicit Progress(std::string label);
    ~Progress() { Finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::size_t done, std::size_t total);
    // Ends the bar's line; what is printed next starts on a line of its own.
    void Finish();

private:
    std::string label_;
    bool terminal_;
    int shown_ = -1;  // the percentage drawn (terminal) or the tenth written (plain lines)
};

// A job's progress as bars: one for each stage, labelled by `label`.
class JobProgress {
public:
    explicit JobProgress(std::function<std::string(int stage)> label) : label_(std::move(label)) {}

    void Update(const job::Progress& progress);
    job::ProgressSink Sink() {
        return [this](const job::Progress& progress) { Update(progress); };
    }
    // Ends the bar of the stage under way.
    void Finish() { bar_.reset(); }

private:
    std::function<std::string(int stage)> label_;
    int stage_ = -1;
    std::optional<Progress> bar_;
};

// Ends a bar's partly drawn line, so that a message printed in the middle of a transfer
// starts on its own line.
void EndProgressLine();

}  // namespace cli

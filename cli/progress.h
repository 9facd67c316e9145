// Progress of a long transfer on standard error: a bar redrawn in place on a terminal, and a
// plain line for every tenth otherwise, so that the output of a script stays readable.
#pragma once

#include <cstddef>
#include <string>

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

// Ends a bar's partly drawn line, so that a message printed in the middle of a transfer
// starts on its own line.
void EndProgressLine();

}  // namespace cli

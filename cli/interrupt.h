// Ctrl-C as a request to stop the job under way, instead of the program's end: while a
// StopOnInterrupt lives, Ctrl-C (and SIGTERM on Linux, Ctrl-Break on Windows) only asks its
// token to stop, and the job ends as its rules say (no half-written file, no half-written card).
// One lives at a time.
#pragma once

#include <memory>
#include <stop_token>

#include "job/job.h"

namespace cli {

class StopOnInterrupt {
public:
    // Takes the signals over; the destructor gives them back as they were.
    StopOnInterrupt();
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

    job::CancelToken token() const { return source_.get_token(); }
    // Whether the signal came.
    bool interrupted() const { return source_.stop_requested(); }

private:
    struct Platform;
    std::stop_source source_;
    std::unique_ptr<Platform> platform_;
};

}  // namespace cli

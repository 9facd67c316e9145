// What every long transfer takes and gives back. A job runs on a worker thread of its caller's
// (a std::jthread, whose stop token is the job's cancel token); it reports how far it has come
// to a progress sink and what it did to a log sink, both called on the worker thread, and
// returns a result of its own that carries an Error when it did not do its work.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace job {

// Asked for by the caller (the close box, Ctrl-C); a job looks at it only where it may stop
// and leave the device and the files as its rules say.
using CancelToken = std::stop_token;

// How far a job has come: `done` of `total` units of its current `stage` (a job's own enum).
struct Progress {
    int stage = 0;
    unsigned done = 0;
    unsigned total = 0;
};
using ProgressSink = std::function<void(const Progress&)>;

// Where a job's lines go: updater's diagnostic log, the console, or nowhere.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(std::string_view text) = 0;
    // Puts what has been written so far where it survives the process (a file on the disk).
    virtual void Flush() {}
};

// Takes every line and keeps none.
LogSink& NullLog();

// Why a job did not do its work: what failed, with the context each layer added on the way
// up, innermost first.
class Error {
public:
    explicit Error(std::string what) : what_(std::move(what)) {}

    // Adds the context of the layer that passes the error on ("backing up the card").
    Error& Within(std::string context) {
        context_.push_back(std::move(context));
        return *this;
    }

    const std::string& what() const { return what_; }
    const std::vector<std::string>& context() const { return context_; }
    // "outermost: ...: innermost: what".
    std::string Describe() const;

private:
    std::string what_;
    std::vector<std::string> context_;
};

}  // namespace job

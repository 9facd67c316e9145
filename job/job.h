// What every long transfer takes and gives back. A job runs on a worker thread of its caller's
// (the windows' job host, or the command line's own thread); it is handed a Context: the cancel
// token its caller may trigger, a progress sink, a log sink and a sink for the stretches that must
// not be cut off, all called on the worker thread. It returns its value, or an Error that says
// what kind of failure it met, in the words that every front end shows, with the context each
// layer added.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "job/log_sink.h"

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

// Told true as a job enters a stretch that must not be cut off (a card write, which would leave
// the card half old, half new) and false as it leaves it. A cancel asked for meanwhile takes
// effect after it; a window that is closed meanwhile stays until the job has ended.
using CriticalSink = std::function<void(bool inside)>;

// What a job is handed by whoever runs it; every member but `cancel` and `log` may be empty.
struct Context {
    CancelToken cancel;
    ProgressSink progress;
    LogSink* log = &NullLog();
    CriticalSink critical;

    void Report(const Progress& reached) const {
        if (progress) progress(reached);
    }
    void Log(const LogEvent& event) const { log->Take(event); }
};

// Marks the stretch of its own lifetime as critical to the context's host.
class CriticalSection {
public:
    explicit CriticalSection(const Context& context) : sink_(context.critical) {
        if (sink_) sink_(true);
    }
    ~CriticalSection() {
        if (sink_) sink_(false);
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
    const CriticalSink& sink_;
};

// What kind of failure a job met: what a script's exit status, a window's icon and a caller's
// next step are decided on.
enum class ErrorKind {
    Device,     // the converter refused or broke off a transfer, or answered wrongly
    Gone,       // the converter left (its reads and writes fail) or stopped answering
    NoDevice,   // no converter in the mode needed
    Checksum,   // a checksum or a block sum did not match
    Problems,   // a card's file system has problems
    Differs,    // what was written reads back otherwise
    File,       // a file cannot be read, created or written, or is unusable
    Network,    // the firmware server or its files cannot be had
    Refused,    // the rules refuse it (no room, a name taken, no such save)
    Declined,   // the player said no
    Cancelled,  // stopped on request
};

// The kind as a machine reads it ("device", "no-device", ...).
std::string_view KindName(ErrorKind kind);

// Why a job did not do its work: its kind, what failed in the words every front end shows, and
// the context each layer added on the way up, innermost first.
class Error {
public:
    Error(ErrorKind kind, std::string what) : kind_(kind), what_(std::move(what)) {}

    // Adds the context of the layer that passes the error on ("backing up the card").
    Error& Within(std::string context) {
        context_.push_back(std::move(context));
        return *this;
    }

    ErrorKind kind() const { return kind_; }
    const std::string& what() const { return what_; }
    const std::vector<std::string>& context() const { return context_; }
    // "outermost: ...: innermost: what".
    std::string Describe() const;

private:
    ErrorKind kind_;
    std::string what_;
    std::vector<std::string> context_;
};

// A job's value, or the Error that kept it from one.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    Error& error() & { return std::get<Error>(state_); }
    const Error& error() const& { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

// A job that gives nothing back but whether it did its work.
struct Done {};

}  // namespace job

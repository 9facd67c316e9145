// What a job says about its work as it goes: events that tell what happened (which operation,
// what kind of thing, in what words), and the sinks that take them. A sink decides how a line
// looks: updater's diagnostic log renders each kind in its own colour; nothing here holds markup.
#pragma once

#include <string>
#include <string_view>

namespace job {

// What kind of thing a line tells, which is what decides how a log shows it.
enum class LogKind {
    Note,         // a plain line: a device opened, a frame written, a count taken
    Milestone,    // a step reached, a command begun
    Success,      // an operation that did its work
    Trace,        // one packet's exchange with the converter
    Error,        // a failure
    Denied,       // the system refused access: the reason a failure will follow, not one itself
    Skipped,      // input passed over
    Paint,        // a screen painted
    Dump,         // a whole report, byte by byte, set apart from the lines around it
    Mark,         // a marker that leads the line after it
    Total,        // the size of what is about to be sent
    Alternative,  // an identity accepted in place of the one asked for
    Verified,     // the converter confirmed the whole image
    Done,         // a whole transfer done
};

struct LogEvent {
    // The log's tag for what reports it ("syncPackNo"); empty for a line without one. A word
    // of the log's vocabulary, which lives as long as the program.
    std::string_view operation = {};
    LogKind kind = LogKind::Note;
    // What happened, in plain words; text from outside the program may stand in it as it came.
    // Several lines for a Dump.
    std::string text = {};
    // A second tag, after the operation's, naming what it was about ("GUI_SAY_PLUG": the screen
    // painted); mostly empty.
    std::string_view subject = {};
};

// Where a job's events go: updater's diagnostic log, the console, or nowhere. Events may come
// from several threads at once.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Take(const LogEvent& event) = 0;
    // Puts what has been taken so far where it survives the process (a file on the disk).
    virtual void Flush() {}
};

// Takes every event and keeps none.
LogSink& NullLog();

}  // namespace job

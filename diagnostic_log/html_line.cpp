#include "diagnostic_log/html_line.h"

#include <initializer_list>
#include <string_view>

namespace diagnostic_log {

namespace {

using job::LogKind;

// The colours by kind.
constexpr std::string_view kMilestoneFont = "<font color=#1E90FF>";
constexpr std::string_view kTraceFont = "<font color=#2E8B57>";
constexpr std::string_view kErrorFont = "<font color=#FF0000>";
constexpr std::string_view kSkippedFont = "<font color=#9F88FF>";
constexpr std::string_view kPaintFont = "<font color=#e1e1e1>";
constexpr std::string_view kFontEnd = "</font>";

// What the log has always written after the operation's tag for an outcome.
constexpr std::string_view kSuccessTag = "Success";
constexpr std::string_view kErrorTag = "ERROR";

void AppendEscaped(std::string& line, std::string_view text) {
    for (char c : text) {
        if (c == '<') {
            line += "&lt;";
        } else if (c == '&') {
            line += "&amp;";
        } else {
            line += c;
        }
    }
}

// "[operation][subject][outcome] text"; without tags, the text alone.
void AppendTagged(std::string& line, const job::LogEvent& event, std::string_view outcome = {}) {
    bool tagged = false;
    for (std::string_view tag : {event.operation, event.subject, outcome}) {
        if (tag.empty()) continue;
        line += '[';
        AppendEscaped(line, tag);
        line += ']';
        tagged = true;
    }
    if (event.text.empty()) return;
    if (tagged) line += ' ';
    AppendEscaped(line, event.text);
}

void AppendInFont(std::string& line, std::string_view font, const job::LogEvent& event,
                  std::string_view outcome = {}) {
    line += font;
    AppendTagged(line, event, outcome);
    line += kFontEnd;
}

std::string Render(const job::LogEvent& event) {
    std::string line;
    switch (event.kind) {
        case LogKind::Note:
            AppendTagged(line, event);
            break;
        case LogKind::Milestone:
            AppendInFont(line, kMilestoneFont, event);
            break;
        case LogKind::Success:
            AppendInFont(line, kMilestoneFont, event, kSuccessTag);
            break;
        case LogKind::Trace:
            AppendInFont(line, kTraceFont, event);
            break;
        case LogKind::Error:
            AppendInFont(line, kErrorFont, event, kErrorTag);
            break;
        case LogKind::Denied:
            AppendInFont(line, kErrorFont, event);
            break;
        case LogKind::Skipped:
            AppendInFont(line, kSkippedFont, event);
            break;
        case LogKind::Paint:
            // The paint trace has always named its operation as a call: "OnPaint(), ...".
            line += kPaintFont;
            AppendEscaped(line, event.operation);
            line += "(), ";
            AppendEscaped(line, event.text);
            line += kFontEnd;
            break;
        case LogKind::Dump:
            line += '\n';
            AppendTagged(line, event);
            break;
        case LogKind::Mark:
            AppendEscaped(line, event.text);
            return line;
        case LogKind::Total:
            line += " <b>";
            AppendEscaped(line, event.text);
            line += "</b>";
            break;
        case LogKind::Alternative:
            line += "<h2>";
            AppendEscaped(line, event.text);
            line += "</h2>";
            break;
        case LogKind::Verified:
            // The heading opens inside the colour and is never closed, as it always was.
            line += kMilestoneFont;
            line += "<h1>";
            AppendTagged(line, event);
            line += kFontEnd;
            break;
        case LogKind::Done:
            line += "<h1>";
            AppendInFont(line, kMilestoneFont, event);
            line += "</h1>";
            break;
    }
    line += '\n';
    return line;
}

}  // namespace

std::string HtmlLine(const job::LogEvent& event) {
    std::string line = Render(event);
    if (line.size() >= kLineSize) {
        line.resize(kLineSize - 1);
        line.back() = '\n';
    }
    return line;
}

}  // namespace diagnostic_log

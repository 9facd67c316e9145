/*
 * Splits a control line into words at white space and takes a leading number off as its time.
 */
#include "sim/control_line.h"

#include <charconv>
#include <sstream>

namespace sim {

std::string ControlLine::Command() const {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

ControlLine ParseControlLine(std::string_view line) {
    ControlLine parsed;
    std::istringstream stream{std::string(line)};
    std::string word;
    while (stream >> word) {
        // Ends the line only where a word begins with #; inside a word it is kept.
        if (word.front() == '#') break;
        parsed.words.push_back(word);
    }
    if (!parsed.words.empty()) {
        const std::string& first = parsed.words.front();
        double seconds = 0;
        const auto [end, error] =
            std::from_chars(first.data(), first.data() + first.size(), seconds);
        // The whole word must be a number: "2.5" is a time, "2.5s" remains a word.
        if (error == std::errc() && end == first.data() + first.size()) {
            parsed.at = seconds;
            parsed.words.erase(parsed.words.begin());
        }
    }
    return parsed;
}

}  // namespace sim

// One control line of tessel-sim: "plug ldrom", "drop 5", or in a script "2.5 plug ldrom".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ControlLine {
    std::optional<double> at;        // seconds after the command started (script lines)
    std::vector<std::string> words;  // the command and its arguments

    std::string Command() const;  // the words joined again, without the time
};

ControlLine ParseControlLine(std::string_view line);

}  // namespace sim

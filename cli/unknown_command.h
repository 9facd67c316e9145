// A word typed where a command belongs that names none: told as unknown, with the known command
// nearest to it, so that a slip of the keyboard is seen at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// The name in `known` nearest to `typed` (letters swapped, left out, added or changed, in any
// case), when it is near enough to be what was meant; the first of equally near ones.
std::optional<std::string> NearestCommand(std::string_view typed,
                                          const std::vector<std::string>& known);

// After `app` failed to parse: when the command chosen last wants one of its commands and a word
// stood in its place, the message that says so ("unknown command: tessel vmu lss (did you
// mean tessel vmu ls?)", or the commands there are when none is near). Nothing otherwise.
std::optional<std::string> UnknownCommand(const CLI::App& app);

}  // namespace cli

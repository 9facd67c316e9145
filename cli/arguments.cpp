/*
 * Converts UTF-8 text to paths and registers command-line options that store such paths, with a
 * callback that converts each text as the parser delivers it.
 */
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

namespace cli {

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The callback keeps a reference to `target`, so the variable must outlive the parsing, not just
// this call.
CLI::Option* AddPathOption(CLI::App& command, const std::string& name,
                           std::filesystem::path& target, const std::string& description) {
    return command.add_option_function<std::string>(
        name, [&target](const std::string& text) { target = PathFromUtf8(text); }, description);
}

CLI::Option* AddPathOption(CLI::App& command, const std::string& name,
                           std::vector<std::filesystem::path>& target,
                           const std::string& description) {
    return command.add_option_function<std::vector<std::string>>(
        name,
        [&target](const std::vector<std::string>& texts) {
            // Given values replace what `target` held before, so defaults are not mixed with them.
            target.clear();
            for (const std::string& text : texts) target.push_back(PathFromUtf8(text));
        },
        description);
}

}  // namespace cli

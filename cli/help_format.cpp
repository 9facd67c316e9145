#include "cli/help_format.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>

#include "cli/exit_codes.h"

namespace cli {

namespace {

// What tessel --help's footer is pointed to by.
constexpr char kExitStatusPointer[] = "Exit status: see tessel --help";

class HelpFormatter final : public CLI::Formatter {
public:
    // The parser writes "Needs: ..." and "Excludes: ..." last, after the value's name and type.
    std::string make_option_opts(const CLI::Option* option) const override {
        std::string text = CLI::Formatter::make_option_opts(option);
        const std::size_t rules = std::min(text.find(" " + get_label("Needs") + ":"),
                                           text.find(" " + get_label("Excludes") + ":"));
        return rules == std::string::npos ? text : text.substr(0, rules);
    }
};

void FormatCommands(CLI::App& command, const std::shared_ptr<HelpFormatter>& formatter) {
    for (CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) {
        sub->formatter(formatter);
        // Option groups are shown within their command. A footer of a command's own (vmu's
        // card names) stays before the pointer.
        if (!sub->get_name().empty()) {
            const std::string own = sub->get_footer();
            sub->footer(own.empty() ? std::string(kExitStatusPointer)
                                    : own + "\n" + kExitStatusPointer);
        }
        FormatCommands(*sub, formatter);
    }
}

}  // namespace

void FormatHelp(CLI::App& app) {
    const auto formatter = std::make_shared<HelpFormatter>();
    app.formatter(formatter);
    app.footer(kExitStatusHelp);
    FormatCommands(app, formatter);
}

}  // namespace cli

#include "cli/unknown_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

namespace cli {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The edits that turn `a` into `b`: letters added, left out, changed, or two neighbours
// swapped, each one edit (the optimal string alignment distance), case aside.
std::size_t Edits(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The command chosen last on the command line, with the words of the path to it.
const CLI::App* ChosenLast(const CLI::App& app, std::string& path) {
    path = app.get_name();
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) {  // the ones parsed
        at = at->get_subcommands().front();
        path += " " + at->get_name();
    }
    return at;
}

// The commands of `command` (option groups, which the parser keeps as nameless commands, aside).
std::vector<std::string> CommandsOf(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* sub :
         command.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); })) {
        names.push_back(sub->get_name());
    }
    return names;
}

}  // namespace

std::optional<std::string> NearestCommand(std::string_view typed,
                                          const std::vector<std::string>& known) {
    std::optional<std::string> nearest;
    std::size_t fewest = 0;
    for (const std::string& name : known) {
        const std::size_t edits = Edits(typed, name);
        if (!nearest || edits < fewest) {
            nearest = name;
            fewest = edits;
        }
    }
    // Near enough: at most half the longer word changed ("ls" for "lss", not "rm" for "cp").
    if (!nearest || 2 * fewest > std::max(typed.size(), nearest->size())) return std::nullopt;
    return nearest;
}

std::optional<std::string> UnknownCommand(const CLI::App& app) {
    std::string path;
    const CLI::App* chosen = ChosenLast(app, path);
    if (chosen->get_require_subcommand_min() == 0) return std::nullopt;
    const std::vector<std::string> known = CommandsOf(*chosen);
    const std::vector<std::string> words = app.remaining(true);
    const auto typed = std::ranges::find_if(
        words, [](const std::string& word) { return !word.empty() && word[0] != '-'; });
    if (typed == words.end()) return std::nullopt;
    std::string message = "unknown command: " + path + " " + *typed;
    if (const std::optional<std::string> nearest = NearestCommand(*typed, known)) {
        return message + " (did you mean " + path + " " + *nearest + "?)";
    }
    std::string list;
    for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
    return message + " (the commands of " + path + ": " + list + ")";
}

}  // namespace cli

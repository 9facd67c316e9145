// How tessel's help texts are laid out: the parser's own notes on which options go together
// are left out (each command's text says it in words), and the exit statuses are listed once,
// on tessel --help, where every other command's help points.
#pragma once

namespace CLI {
class App;
}

namespace cli {

// Gives `app` and every command added to it so far their layout and footer.
void FormatHelp(CLI::App& app);

}  // namespace cli

// The command line as UTF-8 on every platform, and path options that take it so. On Windows a
// program's char arguments are in the system's code page, which loses every character outside
// it; there the arguments are taken from the UTF-16 command line instead.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// The program's arguments, argv[0] included, in UTF-8 (one file per platform). On Windows it
// also sets the console's output to UTF-8, so that the paths the program prints show as typed.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A path from UTF-8 text (from char, a path on Windows would take the system's code page).
std::filesystem::path PathFromUtf8(const std::string& text);

// An option or positional of `command` that holds a path, given as UTF-8 text.
CLI::Option* AddPathOption(CLI::App& command, const std::string& name,
                           std::filesystem::path& target, const std::string& description);
CLI::Option* AddPathOption(CLI::App& command, const std::string& name,
                           std::vector<std::filesystem::path>& target,
                           const std::string& description);

}  // namespace cli

// On Windows the arguments come from the UTF-16 command line, split as the C runtime splits it.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "cli/arguments.h"

namespace cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        // UTF-16 to UTF-8, as paths convert (any argument is text a path can hold).
        const std::u8string text = std::filesystem::path(wide[i]).u8string();
        arguments.emplace_back(text.begin(), text.end());
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace cli

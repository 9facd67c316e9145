/*
 * Joins the arguments into one quoted command line, starts the program with inheritable file
 * handles as its standard streams, and waits for it to end. The output files are read back after
 * that, once this process has closed its own handles to them.
 */
#include <windows.h>

#include <fstream>
#include <iterator>

#include "testing/run_process.h"

namespace {

// What a program wrote as text: a Windows program's line ends (CR LF) read as '\n'.
std::string Text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    for (auto c = std::istreambuf_iterator<char>(file); c != std::istreambuf_iterator<char>();
         ++c) {
        // Drops a CR only directly before a line feed: "a\r\n" becomes "a\n", while a lone CR
        // stays.
        if (*c == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
        text += *c;
    }
    return text;
}

// The char8_t string makes path decode the bytes as UTF-8; from a plain std::string it would use
// the system's code page.
std::wstring Wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument as the C runtime of the started program splits its command line.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE OutputFile(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessResult RunProcess(std::vector<std::string> args, const std::filesystem::path& folder) {
    std::wstring commandLine;
    for (const std::string& arg : args) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(arg));
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = OutputFile(folder / "out.txt");
    const HANDLE err = OutputFile(folder / "err.txt");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ProcessResult result;
    // CreateProcessW may write into the command line, so it gets a modifiable buffer. The TRUE
    // lets the program inherit the three handles.
    if (CreateProcessW(Wide(args.at(0)).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process)) {
        DWORD status = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &status)) {
            result.status = static_cast<int>(status);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Reached after a failed start as well; CreateFileW reports failure as INVALID_HANDLE_VALUE,
    // not as null.
    for (const HANDLE handle : {input, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    result.out = Text(folder / "out.txt");
    result.err = Text(folder / "err.txt");
    return result;
}
